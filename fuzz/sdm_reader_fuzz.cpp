// sdm_reader_fuzz.cpp: a hostile *.MSG folder.  Input: a kill mask byte, then up to five file
// images separated by the bytes FF FE; each image is preceded by one byte that picks its name
// (a number, upper- or lower-case extension, leading zeros).
#include <cstdio>
#include <string>

#include "fuzz/area_exercise.h"
#include "fuzz/fuzz_target.h"
#include "quarix/msgapi.h"

QUARIX_FUZZ_TARGET(sdm_reader) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t killMask = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  quarix_fuzz::clearScratch();
  std::size_t pos = 0;
  for (int file = 0; file < 5 && pos <= input.size(); ++file) {
    std::size_t end = input.find("\xFF\xFE", pos);
    if (end == std::string::npos) end = input.size();
    std::string image = input.substr(pos, end - pos);
    pos = end + 2;
    if (image.empty()) continue;
    const unsigned pick = static_cast<unsigned char>(image[0]);
    image.erase(0, 1);
    char name[48];
    const unsigned number = pick & 0x3F;  // 0 is not a message number, and stays unread
    const char* ext = (pick & 0x40) ? "MSG" : "msg";
    if (pick & 0x80) std::snprintf(name, sizeof name, "m/00%u.%s", number, ext);
    else std::snprintf(name, sizeof name, "m/%u.%s", number, ext);
    if (!quarix_fuzz::writeScratchFile(name, image.data(), image.size())) return 0;
  }
  if (!quarix_fuzz::writeScratchFile("m/readme.txt", "x", 1)) return 0;
  const std::string folder = std::string(quarix_fuzz::scratchDir()) + "/m";
  exerciseArea("sdm_reader", folder.c_str(), MSGTYPE_SDM, killMask);
  return 0;
}
