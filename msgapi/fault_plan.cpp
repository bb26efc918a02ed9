// fault_plan.cpp: the operation counts and the test builds' fault plan of the platform files.
#include "fault_plan.h"

#include <cstdlib>
#include <cstring>

namespace mapi_os {
namespace {

// Numbers file operations from 1 and, with QUARIX_FAULT_HOOKS, compares each number with the plan
// to decide whether that operation fails. The counters and the plan are shared by the whole
// process; the plan comes from setFaultPlan or, failing that, from the environment at the first
// query. Without the hooks, only the write and lock-retry counts remain, and time limits pass
// through unchanged.
std::uint64_t g_writes = 0;       // every writeAt
std::uint64_t g_lockRetries = 0;  // pauses for another program's lock during a transfer

#if QUARIX_FAULT_HOOKS
// Unset or non-numeric text gives 0, which due() takes as no fault.
std::uint64_t envNumber(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : 0;
}

struct FaultState {
  bool loaded = false;
  FaultPlan plan;
  std::uint64_t syncs = 0, seeks = 0, reserves = 0, lockByteReads = 0;
};
FaultState g_faults;

// With at = 3, the third operation fails, and under failAlways every later one too.
bool due(std::uint64_t count, std::uint64_t at) {
  if (at == 0) return false;
  return fault::plan().failAlways ? count >= at : count == at;
}
#endif

}  // namespace

namespace fault {

std::uint64_t countWrite() { return ++g_writes; }
void countLockRetry() { ++g_lockRetries; }

#if QUARIX_FAULT_HOOKS
const FaultPlan& plan() {
  if (!g_faults.loaded) {
    g_faults.loaded = true;
    FaultPlan& p = g_faults.plan;
    p.failWriteAt = envNumber("QUARIX_MSGAPI_FAIL_WRITE");
    p.failSyncAt = envNumber("QUARIX_MSGAPI_FAIL_SYNC");
    p.failSeekAt = envNumber("QUARIX_MSGAPI_FAIL_SEEK");
    p.failReserveAt = envNumber("QUARIX_MSGAPI_FAIL_RESERVE");
    const char* mode = std::getenv("QUARIX_MSGAPI_FAIL_MODE");
    p.failAlways = mode && std::strcmp(mode, "always") == 0;
    p.killAtWrite = envNumber("QUARIX_MSGAPI_KILL_AT_WRITE");
    p.killTorn = envNumber("QUARIX_MSGAPI_KILL_TORN") != 0;
    p.lockViolationAtRead = envNumber("QUARIX_MSGAPI_LOCK_VIOLATION_READ");
  }
  return g_faults.plan;
}

bool seekDue() { return due(++g_faults.seeks, plan().failSeekAt); }
bool syncDue() { return due(++g_faults.syncs, plan().failSyncAt); }
bool reserveDue() { return due(++g_faults.reserves, plan().failReserveAt); }
bool lockViolationDue() { return due(++g_faults.lockByteReads, plan().lockViolationAtRead); }
bool writeDue(std::uint64_t count) { return due(count, plan().failWriteAt); }
#endif

}  // namespace fault

#if QUARIX_FAULT_HOOKS
void setFaultPlan(const FaultPlan& p) {
  // Keeps the next plan() call from overwriting p with the environment's values.
  g_faults.loaded = true;
  g_faults.plan = p;
  // Positions in the new plan count from here; writesSoFar() restarts as well.
  g_writes = g_lockRetries = g_faults.syncs = g_faults.seeks = g_faults.reserves = g_faults.lockByteReads = 0;
}
#endif

std::uint64_t writesSoFar() { return g_writes; }
std::uint64_t lockRetriesSoFar() { return g_lockRetries; }

std::uint64_t batchBytesOverride() {
#if QUARIX_FAULT_HOOKS
  static const std::uint64_t bytes = envNumber("QUARIX_MSGAPI_BATCH_BYTES");
  return bytes;
#else
  return 0;
#endif
}

std::uint64_t batchIdleMicros(std::uint64_t standard) {
#if QUARIX_FAULT_HOOKS
  // Wins over batchesIgnoreTime, which otherwise lifts the idle limit too, through batchMicros().
  if (fault::plan().everyPauseEndsBatch) return 0;
#endif
  return batchMicros(standard);
}

std::uint64_t batchMicros(std::uint64_t standard) {
#if QUARIX_FAULT_HOOKS
  // The largest 64-bit value, so elapsed time cannot exceed it.
  if (fault::plan().batchesIgnoreTime) return ~std::uint64_t{0};
#endif
  return standard;
}

}  // namespace mapi_os
