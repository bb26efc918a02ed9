// wild_match.h: shell-like matching of echo area tags against patterns (*, ?, [sets], escapes).
#ifndef QUARIX_FTN_WILD_MATCH_H
#define QUARIX_FTN_WILD_MATCH_H

namespace quarix {

// 1 when the whole text matches the whole pattern, else 0. With fold, A-Z and a-z compare equal
// (no locale). Characters compare as signed 8-bit values, so bytes 0x80-0xFF sort below ASCII in
// a range. Neither text nor pattern is read past its NUL.
[[nodiscard]] int wildMatch(const char* text, const char* pattern, bool fold);

}  // namespace quarix

#endif
