// io_fault_plan.h: the count of the core file layer's writes and, in builds with
// QUARIX_FAULT_HOOKS, the plan that fails the Nth of them or stops the process before it
// (platform_io.h lists the variables).  Both platform files ask here; only the way each stops
// the process and the error each answers are their own.
#ifndef QUARIX_CORE_IO_FAULT_PLAN_H
#define QUARIX_CORE_IO_FAULT_PLAN_H

#include <cstdint>

#include "core/platform_io.h"

namespace quarix {

namespace core_io::fault {

// Counts one write on a handle other than 0, 1 and 2 and answers its number, from 1.
[[nodiscard]] std::uint64_t countWrite();

#if QUARIX_FAULT_HOOKS
// Whether the plan stops the process before the write numbered `count`.
[[nodiscard]] bool stopDue(std::uint64_t count);
// Whether the plan fails the write numbered `count`.
[[nodiscard]] bool failDue(std::uint64_t count);
#endif

}  // namespace core_io::fault

}  // namespace quarix

#endif
