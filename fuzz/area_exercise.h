// area_exercise.h: what the program does to a message area, run over a hostile one: open it,
// walk and read every message, kill some under the lock, append one, close, reopen and walk.
#ifndef QUARIX_FUZZ_AREA_EXERCISE_H
#define QUARIX_FUZZ_AREA_EXERCISE_H

#include <cstdint>

// Exercises the area at path (type MSGTYPE_SQUISH or MSGTYPE_SDM).  Aborts through fuzzFailure
// when a message that the library accepted (write and close answered success) is not found
// again after a reopen.
void exerciseArea(const char* target, const char* path, std::uint16_t type, std::uint8_t killMask);

#endif
