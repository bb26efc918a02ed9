// fault_plan.h: the counts of the library's file operations and, in builds with
// QUARIX_FAULT_HOOKS, the plan that makes the Nth of them fail or stops the process before a
// write (platform_file.h lists the variables).  Every platform file asks here, so the plan
// means the same on every platform; only the errors each answers are its own.
#ifndef QUARIX_MSGAPI_FAULT_PLAN_H
#define QUARIX_MSGAPI_FAULT_PLAN_H

#include <cstdint>

#include "platform_file.h"

namespace mapi_os::fault {

// Counts one write of writeAt and answers its number, from 1 (writesSoFar tells the count).
[[nodiscard]] std::uint64_t countWrite();
// Counts one pause spent on another program's lock during a transfer (lockRetriesSoFar).
void countLockRetry();

#if QUARIX_FAULT_HOOKS
// The plan: set by setFaultPlan, else read from the environment on first use.
[[nodiscard]] const FaultPlan& plan();
// Each counts its operation and answers whether the plan fails this one.
[[nodiscard]] bool seekDue();
[[nodiscard]] bool syncDue();
[[nodiscard]] bool reserveDue();
[[nodiscard]] bool lockViolationDue();
// Whether the plan fails the write numbered `count` (by countWrite).
[[nodiscard]] bool writeDue(std::uint64_t count);
#else
constexpr bool seekDue() { return false; }
constexpr bool syncDue() { return false; }
constexpr bool reserveDue() { return false; }
constexpr bool lockViolationDue() { return false; }
constexpr bool writeDue(std::uint64_t) { return false; }
#endif

}  // namespace mapi_os::fault

#endif
