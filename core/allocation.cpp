// allocation.cpp: heap routines of the core classes, with the test build's failure plan.
// The plan exists only with QUARIX_FAULT_HOOKS; the counters always (the callers use the count
// of refusals to tell "out of memory" from other failures).
#include "core/allocation.h"

#include <cstdlib>
#include <cstring>

namespace quarix {

namespace {

struct AllocationState {
#if QUARIX_FAULT_HOOKS
  bool loaded = false;
  AllocationFaultPlan plan;
#endif
  std::uint64_t calls = 0;
  std::uint64_t failures = 0;
};

AllocationState& state() {
  static AllocationState s;
#if QUARIX_FAULT_HOOKS
  if (!s.loaded) {
    s.loaded = true;
    if (const char* n = std::getenv("QUARIX_FAIL_ALLOC")) s.plan.failAt = std::strtoull(n, nullptr, 10);
    const char* mode = std::getenv("QUARIX_FAIL_ALLOC_MODE");
    s.plan.failAlways = mode && std::strcmp(mode, "always") == 0;
  }
#endif
  return s;
}

// Counts the call and tells whether the plan refuses it.
bool refused() {
  AllocationState& s = state();
  std::uint64_t n = ++s.calls;
#if QUARIX_FAULT_HOOKS
  if (s.plan.failAt == 0) return false;
  bool due = s.plan.failAlways ? n >= s.plan.failAt : n == s.plan.failAt;
  if (due) ++s.failures;
  return due;
#else
  (void)n;
  return false;
#endif
}

}  // namespace

void* coreAllocate(std::size_t size) {
  if (refused()) return nullptr;
  void* p = std::malloc(size ? size : 1);
  if (!p) ++state().failures;
  return p;
}

void* coreReallocate(void* block, std::size_t size) {
  if (!block) return coreAllocate(size);
  if (refused()) return nullptr;
  void* p = std::realloc(block, size ? size : 1);
  if (!p) ++state().failures;
  return p;
}

void coreRelease(void* block) { std::free(block); }

#if QUARIX_FAULT_HOOKS
void setAllocationFaultPlan(const AllocationFaultPlan& plan) {
  AllocationState& s = state();
  s.plan = plan;
  s.calls = 0;
}
#endif

std::uint64_t allocationsSoFar() { return state().calls; }
std::uint64_t allocationFailures() { return state().failures; }

}  // namespace quarix
