// io_fault_plan.cpp: the write count and the test builds' fault plan of the core file layer.
#include "core/io_fault_plan.h"

#include <cstdlib>
#include <cstring>

namespace quarix {

namespace core_io {
namespace {

std::uint64_t g_writes = 0;  // on handles other than 0, 1 and 2

#if QUARIX_FAULT_HOOKS
// Answers 0 for an unset variable and for text that does not start with a number; the plan reads 0
// as never.
std::uint64_t envNumber(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : 0;
}

struct FaultState {
  bool loaded = false;
  FaultPlan plan;
};

// The environment is read on the first call only; later changes to the variables have no effect.
FaultState& faults() {
  static FaultState s;
  if (!s.loaded) {
    s.loaded = true;
    s.plan.failWriteAt = envNumber("QUARIX_IO_FAIL_WRITE");
    const char* mode = std::getenv("QUARIX_IO_FAIL_MODE");
    s.plan.failAlways = mode && std::strcmp(mode, "always") == 0;
    s.plan.killAtWrite = envNumber("QUARIX_IO_KILL_AT_WRITE");
  }
  return s;
}
#endif

}  // namespace

namespace fault {

// Takes no handle, so the caller must leave out writes on 0, 1 and 2.
std::uint64_t countWrite() { return ++g_writes; }

#if QUARIX_FAULT_HOOKS
bool stopDue(std::uint64_t count) {
  const FaultPlan& plan = faults().plan;
  return plan.killAtWrite != 0 && count == plan.killAtWrite;
}

// With failWriteAt 3, write 3 alone fails, or with failAlways 3, 4, 5 and so on.
bool failDue(std::uint64_t count) {
  const FaultPlan& plan = faults().plan;
  return plan.failWriteAt != 0 && (plan.failAlways ? count >= plan.failWriteAt : count == plan.failWriteAt);
}
#endif

}  // namespace fault

#if QUARIX_FAULT_HOOKS
void setFaultPlan(const FaultPlan& plan) {
  // faults() loads the environment before this assignment, so no later load can overwrite the
  // plan.
  faults().plan = plan;
  g_writes = 0;
}
#endif

std::uint64_t writesSoFar() { return g_writes; }

}  // namespace core_io

}  // namespace quarix
