// wild_match_fuzz.cpp: wildMatch on hostile tags and patterns (input: text, NUL, pattern).
#include <cstring>
#include <string>

#include "ftn/wild_match.h"
#include "fuzz/fuzz_target.h"

using namespace quarix;

QUARIX_FUZZ_TARGET(wild_match) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string text = split == std::string::npos ? input : input.substr(0, split);
  std::string pattern = split == std::string::npos ? std::string("*") : input.substr(split + 1);
  // Both are C texts to wildMatch: what follows an embedded NUL is simply not seen.
  int folded = wildMatch(text.c_str(), pattern.c_str(), true);
  int exact = wildMatch(text.c_str(), pattern.c_str(), false);
  if ((folded != 0 && folded != 1) || (exact != 0 && exact != 1))
    quarix_fuzz::fuzzFailure("wild_match", "answer is neither 0 nor 1");
  // A pattern without special characters matches exactly itself.
  if (pattern.find_first_of("*?[\\") == std::string::npos && std::strlen(pattern.c_str()) == pattern.size()) {
    bool same = std::strcmp(text.c_str(), pattern.c_str()) == 0;
    if (same != (exact == 1)) quarix_fuzz::fuzzFailure("wild_match", "literal pattern answer wrong");
  }
  return 0;
}
