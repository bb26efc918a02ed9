// invariant.h: QUARIX_ASSERT, the check of a class's stated invariants.
//
// Debug builds (the sanitizer and fuzz presets among them) check every invariant at the
// points the classes name, and stop the program with the file, the line and the failed
// condition when one does not hold; a fault that breaks a structure shows where it happened
// instead of as a crash far away.  Release builds (NDEBUG) compile the checks out entirely,
// unless QUARIX_CHECK_INVARIANTS is defined.
#ifndef QUARIX_CORE_INVARIANT_H
#define QUARIX_CORE_INVARIANT_H

namespace quarix {

#if !defined(NDEBUG) || defined(QUARIX_CHECK_INVARIANTS)
#define QUARIX_INVARIANTS_CHECKED 1
[[noreturn]] void invariantFailed(const char* condition, const char* file, int line);
#define QUARIX_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::quarix::invariantFailed(#condition, __FILE__, __LINE__))
#else
#define QUARIX_INVARIANTS_CHECKED 0
// Not evaluated: a release build costs nothing.
#define QUARIX_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif

}  // namespace quarix

#endif
