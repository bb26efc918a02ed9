// item_text.cpp: normalising message text, walking kludge items and looking them up by name.
#include "ftn/item_text.h"

#include <cstring>

#include "core/allocation.h"

ItemText::~ItemText() { releaseExtraction(); }

void ItemText::releaseExtraction() {
  coreRelease(extraction_);
  extraction_ = nullptr;
  extractionSize_ = 0;
}

bool ItemText::normalise() {
  if (!insertChar(length(), 0)) return false;
  if (!moveGap(length())) return false;
  // The text is now contiguous from offset 0 and ends with the NUL just inserted, so the
  // search for the first NUL stays inside it.
  const char* text = storage();
  const void* nul = std::memchr(text, 0, length());
  const std::uint32_t end = static_cast<std::uint32_t>(static_cast<const char*>(nul) - text) + 1;
  setGap(end, capacity() - end);
  return true;
}

bool ItemText::findItem(const char* name, std::uint32_t& position,
                        std::uint32_t& itemLength) const {
  if (static_cast<unsigned char>(name[0]) == KludgeList::kSoh) ++name;
  const std::size_t nameLength = std::strlen(name);
  std::uint32_t cursor = 0;
  for (;;) {
    const std::uint32_t start = cursor;
    const std::uint32_t found = nextItem(cursor);
    if (found == 0) return false;
    if (namedAt(static_cast<std::uint64_t>(start) + 1, name, nameLength)) {
      position = start;
      itemLength = found;
      return true;
    }
  }
}

bool ItemText::namedAt(std::uint64_t at, const char* name, std::size_t nameLength) const {
  // Bytes beyond the text read as 0, which no byte of the name is: no match.
  if (at + nameLength > length()) return false;
  const auto from = static_cast<std::uint32_t>(at);
  const std::uint32_t gap = gapPosition();
  const char* text = storage();
  if (at + nameLength <= gap) return std::memcmp(text + from, name, nameLength) == 0;
  if (from >= gap) return std::memcmp(text + gapLength() + from, name, nameLength) == 0;
  // The name would straddle the gap: byte by byte.
  for (std::size_t i = 0; i < nameLength; ++i) {
    if (static_cast<unsigned char>(name[i]) != charAt(from + static_cast<std::uint32_t>(i))) return false;
  }
  return true;
}

char* ItemText::getItem(const char* name) {
  std::uint32_t position = 0;
  std::uint32_t itemLength = 0;
  if (!findItem(name, position, itemLength)) return nullptr;
  const std::size_t need = static_cast<std::size_t>(itemLength) + 1;
  if (need > extractionSize_) {
    releaseExtraction();
    extraction_ = static_cast<char*>(coreAllocate(need));
    if (!extraction_) return nullptr;
    extractionSize_ = need;
  }
  const std::uint32_t copied = copyOut(position, extraction_, itemLength, kNoStop);
  extraction_[copied] = 0;
  return extraction_;
}

bool KludgeList::prepare() {
  if (!normalise()) return false;
  // The gap now stands at the end, right behind the terminating NUL.
  char* text = storage();
  const std::uint32_t textLength = length();
  if (textLength == 1) {
    if (!insertChar(0, kSoh)) return false;
    return moveGap(length());
  }
  if (textLength > 2 && static_cast<unsigned char>(text[textLength - 2]) == kSoh) {
    text[textLength - 2] = 0;
    setGap(textLength - 1, capacity() - (textLength - 1));
  }
  return true;
}

std::uint32_t KludgeList::nextItem(std::uint32_t& cursor) const {
  const std::uint32_t textLength = length();
  const std::uint32_t end = textLength == 0 ? 0 : textLength - 1;  // the terminating NUL
  const std::uint32_t old = cursor;
  std::uint32_t next = end;
  // The next SOH among the logical positions old + 1 .. end - 1, searched in the storage on
  // both sides of the gap without moving it: first the part before the gap, then the part
  // after it.
  const std::uint32_t from = old + 1;
  if (from < end) {
    const char* text = storage();
    const std::uint32_t gap = gapPosition();
    bool found = false;
    if (from < gap) {
      const std::uint32_t stop = end < gap ? end : gap;
      const void* hit = std::memchr(text + from, kSoh, stop - from);
      if (hit) {
        next = static_cast<std::uint32_t>(static_cast<const char*>(hit) - text);
        found = true;
      }
    }
    if (!found && end > gap) {
      const std::uint32_t start = from > gap ? from : gap;
      const char* after = text + gapLength();  // logical position p lies at after + p
      const void* hit = std::memchr(after + start, kSoh, end - start);
      if (hit) next = static_cast<std::uint32_t>(static_cast<const char*>(hit) - after);
    }
  }
  cursor = next;
  return next > old + 1 ? next - old : 0;
}

std::uint32_t BodyText::nextItem(std::uint32_t& cursor) const {
  cursor = length() == 0 ? 0 : length() - 1;
  return 0;
}
