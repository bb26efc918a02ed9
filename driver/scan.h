// scan.h: runScan, the walk over the BAD_MSGS area for a run whose options are ready.
#ifndef QUARIX_DRIVER_SCAN_H
#define QUARIX_DRIVER_SCAN_H

namespace quarix {

class RunOptions;

// The exit code of a scan that ran but left something undone for want of memory (an area not
// counted, a message not moved, a report line not written): each is named on the console
// in a line that says "out of memory".
inline constexpr int kExitOutOfMemory = 3;

// The exit code: 0 after a completed scan, 2 when the BAD_MSGS area does not open (or memory
// runs out before the walk), kExitOutOfMemory when memory running out left something undone.
[[nodiscard]] int runScan(RunOptions& options);

}  // namespace quarix

#endif
