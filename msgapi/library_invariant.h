// library_invariant.h: MSGAPI_ASSERT, the library's check of the invariants its classes state.
//
// The library includes nothing of the program, so it has its own macro, built by the program's
// rule: debug builds (the sanitizer and fuzz presets among them) check, and stop the process
// with the failed condition, the file and the line on standard error; release builds (NDEBUG)
// compile the checks out entirely, unless QUARIX_CHECK_INVARIANTS is defined.  A structure
// that goes wrong stops where it went wrong, not as damage written to a base later.
#ifndef QUARIX_MSGAPI_LIBRARY_INVARIANT_H
#define QUARIX_MSGAPI_LIBRARY_INVARIANT_H

#if !defined(NDEBUG) || defined(QUARIX_CHECK_INVARIANTS)
#define MSGAPI_INVARIANTS_CHECKED 1
namespace mapi_invariant {
[[noreturn]] void failed(const char* condition, const char* file, int line);
}  // namespace mapi_invariant
#define MSGAPI_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::mapi_invariant::failed(#condition, __FILE__, __LINE__))
#else
#define MSGAPI_INVARIANTS_CHECKED 0
// Not evaluated: a release build costs nothing.
#define MSGAPI_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif

#endif
