// item_text.cpp: normalising message text, walking kludge items and looking them up by name.
#include "ftn/item_text.h"

#include <cstring>

#include "core/allocation.h"

namespace quarix {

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
    if (equalsAt(static_cast<std::uint64_t>(start) + 1, name, nameLength)) {
      position = start;
      itemLength = found;
      return true;
    }
  }
}

char* ItemText::getItem(const char* name) {
  std::uint32_t position = 0;
  std::uint32_t itemLength = 0;
  if (!findItem(name, position, itemLength)) return nullptr;
  const std::size_t need = static_cast<std::size_t>(itemLength) + 1;
  if (!keepCopy(nullptr, need - 1)) return nullptr;
  const std::uint32_t copied = copyOut(position, extraction_, itemLength, kNoStop);
  extraction_[copied] = 0;
  return extraction_;
}

char* ItemText::keepCopy(const char* bytes, std::size_t n) {
  if (n + 1 > extractionSize_) {
    releaseExtraction();
    extraction_ = static_cast<char*>(coreAllocate(n + 1));
    if (!extraction_) return nullptr;
    extractionSize_ = n + 1;
  }
  if (bytes) std::memcpy(extraction_, bytes, n);
  extraction_[n] = 0;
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
  // The next SOH among the logical positions old + 1 .. end - 1, or end.
  const std::uint32_t next = findByte(kSoh, old + 1, end);
  cursor = next;
  return next > old + 1 ? next - old : 0;
}

// The walk of findItem and nextItem, over the text as one block: every message of a scan
// is asked for its AREA item, and with the gap at the end (where normalise leaves it) no
// byte needs the gap's arithmetic.
const char* KludgeList::itemInPlace(std::string_view name, std::uint32_t& itemLength) {
  if (!moveGap(length())) return nullptr;
  if (!name.empty() && static_cast<unsigned char>(name[0]) == kSoh) name.remove_prefix(1);
  const std::size_t nameLength = name.size();
  const char* const text = storage();
  const std::uint32_t textLength = length();
  const std::uint32_t end = textLength == 0 ? 0 : textLength - 1;  // the terminating NUL
  std::uint32_t start = 0;
  for (;;) {
    // The next SOH among start + 1 .. end - 1, or end; an empty item ends the walk.
    std::uint32_t next = end;
    if (start + 1 < end) {
      if (const void* hit = std::memchr(text + start + 1, kSoh, end - start - 1)) {
        next = static_cast<std::uint32_t>(static_cast<const char*>(hit) - text);
      }
    }
    if (next <= start + 1) return nullptr;
    if (start + 1 + nameLength <= textLength && std::memcmp(text + start + 1, name.data(), nameLength) == 0) {
      itemLength = next - start;
      return text + start;
    }
    start = next;
  }
}

std::uint32_t BodyText::nextItem(std::uint32_t& cursor) const {
  cursor = length() == 0 ? 0 : length() - 1;
  return 0;
}

}  // namespace quarix
