// uplink_keyword.h: UplinkKeyword, the "Uplink" keyword (one line makes one UplinkEntry).
//
// A line is: an address pattern, area patterns, a terminating word (one that begins with "."
// for the new-area path, or a directory: any word holding ":" or "\"), then the EchoArea tail,
// the rest of the line taken whole. Entries go into the target list with appendOwned.
#ifndef QUARIX_CONFIG_UPLINK_KEYWORD_H
#define QUARIX_CONFIG_UPLINK_KEYWORD_H

#include "config/config_keyword.h"
#include "config/uplink_entry.h"

namespace quarix {

class UplinkKeyword : public RecordListKeyword {
 public:
  using RecordListKeyword::RecordListKeyword;
  // "invalid uplink address" (status 1) when the first word is no address pattern; a line
  // without a terminating word is dropped without a message.
  [[nodiscard]] int parse(std::int32_t line, char* value) override;
  // Not used: parse reads the whole line itself.
  [[nodiscard]] bool convert(const char* word, ListNode*& item) override;
};

}  // namespace quarix

#endif
