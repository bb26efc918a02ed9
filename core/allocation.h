// allocation.h: the one place where the core classes get and give back heap memory.
//
// DynString blocks, list nodes, stream buffers and line storage all come from here, so a test
// can make the Nth allocation fail and watch the program answer it instead of crashing.
// In builds with QUARIX_FAULT_HOOKS (the test presets; never a plain or installed build) the
// plan comes from the environment on first use or from code (which wins):
//   QUARIX_FAIL_ALLOC=N              the Nth allocation fails (counted from process start)
//   QUARIX_FAIL_ALLOC_MODE=once|always   only the Nth, or the Nth and every later one
#ifndef QUARIX_CORE_ALLOCATION_H
#define QUARIX_CORE_ALLOCATION_H

#include <cstddef>
#include <cstdint>

namespace quarix {

// Null when memory runs out (or the fault plan says so); a size of 0 asks for 1 byte.
[[nodiscard]] void* coreAllocate(std::size_t size);
// Null when memory runs out; the old block then stays valid and unchanged.
[[nodiscard]] void* coreReallocate(void* block, std::size_t size);
void coreRelease(void* block);

#if QUARIX_FAULT_HOOKS
struct AllocationFaultPlan {
  std::uint64_t failAt = 0;  // 0 = never
  bool failAlways = false;   // from the Nth call on, not only the Nth
};
// Replaces the plan and restarts the count, so failAt counts from this call on.
void setAllocationFaultPlan(const AllocationFaultPlan& plan);
#endif
[[nodiscard]] std::uint64_t allocationsSoFar();
// Allocations refused so far (by the system or the plan); lets a caller tell "out of memory"
// apart from other reasons an operation failed.
[[nodiscard]] std::uint64_t allocationFailures();

}  // namespace quarix

#endif
