// library_invariant.cpp: what a failed invariant check of the library does.
#include "library_invariant.h"

#if MSGAPI_INVARIANTS_CHECKED
#include <cstdlib>
#include <cstring>

#include "platform_file.h"

namespace mapi_invariant {
namespace {

void say(const char* text) { mapi_os::writeStandardError(text, std::strlen(text)); }

}  // namespace

void failed(const char* condition, const char* file, int line) {
  // No allocation and no formatting library: the heap may be what broke.
  char digits[12];
  char* p = digits + sizeof digits;
  *--p = '\0';
  unsigned value = line > 0 ? static_cast<unsigned>(line) : 0u;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  say("invariant failed: ");
  say(condition);
  say(" at ");
  say(file);
  say(":");
  say(p);
  say("\n");
  std::abort();
}

}  // namespace mapi_invariant
#endif
