// squish_config.h: the "Squish" keyword, which reads the EchoArea tags of the Squish
// configuration with a nested reader, and the "EchoArea" keyword of that reader.
#ifndef QUARIX_CONFIG_SQUISH_CONFIG_H
#define QUARIX_CONFIG_SQUISH_CONFIG_H

#include "config/config_keyword.h"

namespace quarix {

// Reads the named Squish configuration (unknown keywords ignored) and collects the first word
// of each EchoArea line into the target.  Prints "Reading <name>... " first; gives the nested
// reader's status, so a missing file fails the outer read with 2.
class SquishConfigKeyword : public StringListKeyword {
 public:
  using StringListKeyword::StringListKeyword;
  [[nodiscard]] int parse(std::int32_t line, char* value) override;
  [[nodiscard]] bool convert(const char* word, DynString& item) override;
};

// Appends the first word of the value (an empty string without one), case kept.
class EchoAreaKeyword : public StringListKeyword {
 public:
  using StringListKeyword::StringListKeyword;
  [[nodiscard]] int parse(std::int32_t line, char* value) override;
  [[nodiscard]] bool convert(const char* word, DynString& item) override;
};

}  // namespace quarix

#endif
