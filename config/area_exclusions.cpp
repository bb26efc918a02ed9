// area_exclusions.cpp: exclusion patterns from configuration lines and from list files.
#include "config/area_exclusions.h"

#include <cstring>

#include "config/word_splitter.h"
#include "core/allocation.h"

namespace quarix {

bool PatternKeyword::convert(const char* word, DynString& item) { return item.assign(word); }

bool ListFileKeyword::convert(const char* word, DynString& item) { return item.assign(word); }

int ListFileKeyword::parse(std::int32_t line, char* value) {
  WordSplitter words(value);
  while (char* name = words.next()) {
    FileStream file(name, FileStream::kDefaultBufferSize);
    if (!file.open(0)) {
      (void)report(line, "Warning: unable to open badareas list", name);  // a warning only
      return kReadOk;
    }
    readListFile(line, file);
  }
  return kReadOk;
}

void ListFileKeyword::readListFile(std::int32_t line, FileStream& file) {
  static const char kBlanks[] = " \t\r\n";
  for (;;) {
    const char* text = file.readLine();
    if (file.lineLength() == 0) return;  // the end, or a read error, which ends it the same way
    // A NUL ends the line's text, as in every other reader.
    std::size_t end = std::strlen(text);
    std::size_t start = std::strspn(text, kBlanks);
    while (end > start && std::strchr(kBlanks, text[end - 1])) --end;
    if (end == start) continue;
    std::size_t length = end - start;
    std::uint64_t failuresBefore = allocationFailures();
    DynString pattern(text + start, static_cast<std::ptrdiff_t>(length), -1);
    if (pattern.ok() && target_.appendString(pattern)) continue;
    // A pattern that cannot be stored is left out, with a message; the read goes on, since
    // a missing exclusion only leaves messages where they are.
    char* shown = static_cast<char*>(coreAllocate(length + 1));
    if (shown) {
      std::memcpy(shown, text + start, length);
      shown[length] = '\0';
    }
    (void)reportUnstored(line, shown, failuresBefore);  // a warning: the status stays 0
    coreRelease(shown);
  }
}

}  // namespace quarix
