// config_keyword.h: ConfigKeyword and the general keyword kinds (string, flag, lists).
//
// A keyword object is constructed with its reader as owner and appends itself to the owner's
// table; it is its own list node, so the table owns it and the reader destroys it.  Keyword
// objects therefore live on the heap: `new` answers null when memory runs out.
//
// parse receives the line's value as mutable NUL-terminated text (null for no value), valid
// for the call only; the kinds split it in place with a WordSplitter.
#ifndef QUARIX_CONFIG_CONFIG_KEYWORD_H
#define QUARIX_CONFIG_CONFIG_KEYWORD_H

#include <cstdint>

#include "config/config_file.h"
#include "core/dyn_string.h"
#include "core/linked_list.h"

namespace quarix {

class ConfigKeyword : public ListNode {
 public:
  // name is a constant text that is not copied.
  ConfigKeyword(KeywordParser& owner, const char* name);
  ~ConfigKeyword() override = default;

  // The word equals the name, ignoring the case of A to Z.
  [[nodiscard]] virtual bool matches(const char* word) const;
  // Takes one line's value; gives a read status (0 = accepted).
  [[nodiscard]] virtual int parse(std::int32_t line, char* value) = 0;
  // Hands the message to the owner's report; gives its result, 1.
  virtual int report(std::int32_t line, const char* message, const char* extra);

  [[nodiscard]] const char* name() const { return name_; }

 protected:
  // Reports a word that could not be stored: "out of memory" when an allocation failed since
  // failuresBefore was taken, else "syntax error" (a word too long for a string).
  int reportUnstored(std::int32_t line, const char* word, std::uint64_t failuresBefore);

  KeywordParser& owner_;
  const char* name_;
};

// The first word of the value replaces the target; no word is "keyword missing value".
class StringKeyword : public ConfigKeyword {
 public:
  StringKeyword(KeywordParser& owner, const char* name, DynString& target)
      : ConfigKeyword(owner, name), target_(target) {}
  [[nodiscard]] int parse(std::int32_t line, char* value) override;

 private:
  DynString& target_;
};

// No word, or one of Y, 1, Yes, True, On, Enable (any case), sets the flag; any other word
// clears it.  Never an error.
class FlagKeyword : public ConfigKeyword {
 public:
  FlagKeyword(KeywordParser& owner, const char* name, bool& target)
      : ConfigKeyword(owner, name), target_(target) {}
  [[nodiscard]] int parse(std::int32_t line, char* value) override;

 private:
  bool& target_;
};

// Every word of the value through addItem; a rejected word is "syntax error".
class ListKeyword : public ConfigKeyword {
 public:
  ListKeyword(KeywordParser& owner, const char* name, LinkedList& target)
      : ConfigKeyword(owner, name), target_(target) {}
  [[nodiscard]] int parse(std::int32_t line, char* value) override;
  [[nodiscard]] virtual bool addItem(const char* word) = 0;

 protected:
  LinkedList& target_;
};

// Items are strings (StringNode) that convert makes from each word.
class StringListKeyword : public ListKeyword {
 public:
  using ListKeyword::ListKeyword;
  [[nodiscard]] bool addItem(const char* word) override;
  [[nodiscard]] virtual bool convert(const char* word, DynString& item) = 0;
};

// Items are records the list owns: convert makes a heap node carrying the record (for
// example an OwnedNode) or answers false.
class RecordListKeyword : public ListKeyword {
 public:
  using ListKeyword::ListKeyword;
  [[nodiscard]] bool addItem(const char* word) override;
  [[nodiscard]] virtual bool convert(const char* word, ListNode*& item) = 0;
};

}  // namespace quarix

#endif
