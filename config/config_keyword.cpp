// config_keyword.cpp: matching, reporting and the parses of the general keyword kinds.
#include "config/config_keyword.h"

#include <initializer_list>

#include "config/word_splitter.h"
#include "core/allocation.h"
#include "core/ascii_case.h"

namespace quarix {

// Stores the words of a configuration line in the variables the keywords refer to. Construction
// enters a keyword in its reader's table, where the reader finds it through matches and calls
// parse. The list kinds pass words to addItem, which has convert build the item before appending
// it. Errors go to the owner's report, whose nonzero result ends the read.
ConfigKeyword::ConfigKeyword(KeywordParser& owner, const char* name) : owner_(owner), name_(name) {
  owner.keywords.append(*this);
}

bool ConfigKeyword::matches(const char* word) const { return equalsIgnoringCase(word, name_); }

int ConfigKeyword::report(std::int32_t line, const char* message, const char* extra) {
  return owner_.report(line, message, extra);
}

int ConfigKeyword::reportUnstored(std::int32_t line, const char* word, std::uint64_t failuresBefore) {
  return report(line, allocationFailures() != failuresBefore ? "out of memory" : "syntax error", word);
}

int StringKeyword::parse(std::int32_t line, char* value) {
  WordSplitter words(value);
  char* word = words.next();
  if (!word) return report(line, "keyword missing value", nullptr);
  // Taken just before the store, so an earlier allocation failure is not blamed on this word.
  std::uint64_t failuresBefore = allocationFailures();
  if (!target_.assign(word)) return reportUnstored(line, word, failuresBefore);
  return kReadOk;
}

int FlagKeyword::parse(std::int32_t, char* value) {
  WordSplitter words(value);
  const char* word = words.next();
  bool set = word == nullptr;
  for (const char* yes : {"Y", "1", "Yes", "True", "On", "Enable"}) {
    if (word && equalsIgnoringCase(word, yes)) set = true;
  }
  // Assigned either way: "No" clears a flag that was already true.
  target_ = set;
  return kReadOk;
}

int ListKeyword::parse(std::int32_t line, char* value) {
  WordSplitter words(value);
  while (char* word = words.next()) {
    std::uint64_t failuresBefore = allocationFailures();
    // Items added before the rejected word stay in the list; words after it are not tried.
    if (!addItem(word)) return reportUnstored(line, word, failuresBefore);
  }
  return kReadOk;
}

bool StringListKeyword::addItem(const char* word) {
  DynString item;
  if (!item.ok() || !convert(word, item)) return false;
  return target_.appendString(item);
}

bool RecordListKeyword::addItem(const char* word) {
  ListNode* item = nullptr;
  if (!convert(word, item) || !item) {
    // convert may have made a node and still answered false; deleting null does nothing.
    delete item;
    return false;
  }
  target_.append(*item);
  return true;
}

}  // namespace quarix
