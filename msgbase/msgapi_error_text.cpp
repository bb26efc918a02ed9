// msgapi_error_text.cpp: the fixed table of MSGAPI error texts.
#include "msgbase/msgapi_error_text.h"

#include <cstdint>

#include "quarix/msgapi.h"

namespace quarix {

const char* msgApiErrorText(int code) {
  static const char* const kTexts[] = {
      "No error",                      // 0
      "Invalid handle",                // 1
      "Invalid/corrupted file",        // 2
      "Insufficient memory",           // 3
      "Insufficient disk space",       // 4
      "File does not exist",           // 5
      "Bad parameter",                 // 6
      "Close error: msgs still open",  // 7
      "Lock required for operation",   // 8
      "Resource in use",               // 9
      "Permission denied",             // 10
      "Bad message frame",             // 11
      "Text too large for frame",      // 12
      "Message area is full",          // 13
  };
  // The code is a 16-bit word: -1 and 0xFFFF are the same request.
  std::uint16_t word16 = static_cast<std::uint16_t>(code);
  if (word16 == 0xFFFF) word16 = msgapierr;
  return word16 < sizeof kTexts / sizeof kTexts[0] ? kTexts[word16] : kTexts[0];
}

}  // namespace quarix
