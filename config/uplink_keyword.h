// uplink_keyword.h: UplinkKeyword, the "Uplink" keyword (one line makes one UplinkEntry).
//
// Placeholder until the uplink parser exists: it accepts every line and adds nothing.
// Entries go into the target list with appendOwned (core/linked_list.h).
#ifndef QUARIX_CONFIG_UPLINK_KEYWORD_H
#define QUARIX_CONFIG_UPLINK_KEYWORD_H

#include "config/config_keyword.h"
#include "config/uplink_entry.h"

class UplinkKeyword : public RecordListKeyword {
 public:
  using RecordListKeyword::RecordListKeyword;
  [[nodiscard]] int parse(std::int32_t line, char* value) override;
  [[nodiscard]] bool convert(const char* word, ListNode*& item) override;
};

#endif
