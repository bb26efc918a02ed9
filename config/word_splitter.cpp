// word_splitter.cpp: in-place word splitting.
#include "config/word_splitter.h"

#include <cstring>

namespace quarix {

// Steps position_ over leading separators and then over the word, whose end separator becomes NUL;
// isSeparator rules out NUL first because strchr would match the set's own terminator.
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

}  // namespace quarix
