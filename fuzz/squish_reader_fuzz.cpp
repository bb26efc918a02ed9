// squish_reader_fuzz.cpp: a hostile Squish base.  Input: a kill mask byte, two bytes (little
// endian) giving the length of the .sqd part, the .sqd bytes, then the .sqi bytes.
#include <string>

#include "fuzz/area_exercise.h"
#include "fuzz/fuzz_target.h"
#include "quarix/msgapi.h"

QUARIX_FUZZ_TARGET(squish_reader) {
  if (size < 3 || size > (1u << 20)) return 0;
  const std::uint8_t killMask = data[0];
  std::size_t sqdLength = static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8);
  data += 3;
  size -= 3;
  if (sqdLength > size) sqdLength = size;
  quarix_fuzz::clearScratch();
  if (!quarix_fuzz::writeScratchFile("a.sqd", data, sqdLength) ||
      !quarix_fuzz::writeScratchFile("a.sqi", data + sqdLength, size - sqdLength)) {
    return 0;
  }
  const std::string base = std::string(quarix_fuzz::scratchDir()) + "/a";
  exerciseArea("squish_reader", base.c_str(), MSGTYPE_SQUISH, killMask);
  return 0;
}
