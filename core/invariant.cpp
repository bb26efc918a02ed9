// invariant.cpp: what a failed invariant check does.
#include "core/invariant.h"

#if QUARIX_INVARIANTS_CHECKED
#include <cstdlib>
#include <cstring>

#include "core/number_text.h"
#include "core/platform_io.h"

namespace quarix {
namespace {

void say(const char* text) { (void)core_io::writeFile(2, text, std::strlen(text)); }

}  // namespace

void invariantFailed(const char* condition, const char* file, int line) {
  // Written straight to the handle: the console stream may be the structure that broke.
  char digits[kNumberTextRoom + 1];
  char* end = digits + sizeof digits - 1;
  *end = '\0';
  const char* number = numberText(end, static_cast<std::uint32_t>(line), 10, false);
  say("invariant failed: ");
  say(condition);
  say(" at ");
  say(file);
  say(":");
  say(number);
  say("\n");
  std::abort();
}

}  // namespace quarix
#endif
