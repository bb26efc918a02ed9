// scan.h: runScan, the walk over the BAD_MSGS area for a run whose options are ready.
#ifndef QUARIX_DRIVER_SCAN_H
#define QUARIX_DRIVER_SCAN_H

class RunOptions;

// The exit code: 0 after a completed scan, 2 when the BAD_MSGS area does not open.
[[nodiscard]] int runScan(RunOptions& options);

#endif
