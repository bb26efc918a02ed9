// area_exclusions.h: the "BadArea" and "BadAreas" keywords, which fill the exclusion patterns.
//
// Both append wildcard patterns to the same list, in configuration order.  Exclusion patterns
// have no prefix forms: a leading "!" or backslash is an ordinary character here.
#ifndef QUARIX_CONFIG_AREA_EXCLUSIONS_H
#define QUARIX_CONFIG_AREA_EXCLUSIONS_H

#include "config/config_keyword.h"

namespace quarix {

// Every word of the value is one pattern.
class PatternKeyword : public StringListKeyword {
 public:
  using StringListKeyword::StringListKeyword;
  [[nodiscard]] bool convert(const char* word, DynString& item) override;
};

// Every word of the value names a list file, one pattern per line.  Never fails the read: a
// file that does not open is a warning, and the words after it on the line are skipped.
class ListFileKeyword : public StringListKeyword {
 public:
  using StringListKeyword::StringListKeyword;
  [[nodiscard]] int parse(std::int32_t line, char* value) override;
  [[nodiscard]] bool convert(const char* word, DynString& item) override;

 private:
  void readListFile(std::int32_t line, FileStream& file);
};

}  // namespace quarix

#endif
