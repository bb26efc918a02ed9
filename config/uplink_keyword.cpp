// uplink_keyword.cpp: parsing "Uplink" lines into UplinkEntry records.
#include "config/uplink_keyword.h"

#include <cstring>

#include "config/word_splitter.h"
#include "core/allocation.h"

namespace quarix {

void* UplinkEntry::operator new(std::size_t size) noexcept { return coreAllocate(size); }
void UplinkEntry::operator delete(void* block) noexcept { coreRelease(block); }

namespace {

// The word that ends the area patterns: "." and the like for the new-area path, or a
// directory. So no area pattern on an Uplink line can hold ":" or "\" or begin with ".".
// Where "/" separates folders (POSIX), a word holding one is a directory as well; no area tag
// has one, and /srv/fido/echo/ must not be taken for a pattern.
bool isTerminatingWord(const char* word) {
  if (word[0] == '.' || std::strchr(word, ':') != nullptr || std::strchr(word, '\\') != nullptr) return true;
#if defined(_WIN32)
  return false;
#else
  return std::strchr(word, '/') != nullptr;
#endif
}

}  // namespace

int UplinkKeyword::parse(std::int32_t line, char* value) {
  WordSplitter words(value);
  char* addressWord = words.next();
  FtnPattern address;
  if (!addressWord || !parsePattern(addressWord, false, address)) {
    return report(line, "invalid uplink address", addressWord);
  }

  const std::uint64_t failuresBefore = allocationFailures();
  auto* entry = new UplinkEntry;
  if (!entry) return reportUnstored(line, addressWord, failuresBefore);
  entry->address = address;

  char* word = nullptr;
  for (;;) {
    word = words.next();
    if (!word) {
      // No terminating word: the line makes no uplink, and that is no error.
      delete entry;
      return kReadOk;
    }
    if (isTerminatingWord(word)) break;
    const DynString pattern(word);
    if (!pattern.ok() || !entry->areaPatterns.appendString(pattern)) {
      delete entry;
      return reportUnstored(line, word, failuresBefore);
    }
  }

  if (word[0] != '.' && !entry->areaDirectory.assign(word)) {
    delete entry;
    return reportUnstored(line, word, failuresBefore);
  }
  // The tail is the rest of the value, blanks and commas inside it kept.
  char* tail = words.rest();
  if (!entry->echoAreaTail.assign(tail) || !entry->echoAreaTail.trim(DynString::kTrimBoth, DynString::kBlanks)) {
    delete entry;
    return reportUnstored(line, tail, failuresBefore);
  }
  if (!appendOwned(target_, entry)) return reportUnstored(line, addressWord, failuresBefore);
  return kReadOk;
}

bool UplinkKeyword::convert(const char*, ListNode*& item) {
  item = nullptr;
  return false;
}

}  // namespace quarix
