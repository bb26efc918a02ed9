// word_splitter.cpp: in-place word splitting and A-Z folded comparison.
#include "config/word_splitter.h"

#include <cstring>

bool WordSplitter::isSeparator(char c) const { return c != '\0' && std::strchr(separators_, c) != nullptr; }

char* WordSplitter::next() {
  if (!position_) return nullptr;
  while (isSeparator(*position_)) ++position_;
  if (*position_ == '\0') return nullptr;
  char* word = position_;
  while (*position_ != '\0' && !isSeparator(*position_)) ++position_;
  if (*position_ != '\0') *position_++ = '\0';
  return word;
}

namespace {
char folded(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool equalsIgnoringCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  while (*a && folded(*a) == folded(*b)) {
    ++a;
    ++b;
  }
  return folded(*a) == folded(*b);
}
