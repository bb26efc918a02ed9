// scan.cpp: stands in for the BAD_MSGS scan until it is built; replace this file with it.
#include "driver/scan.h"

#include "core/file_stream.h"
#include "driver/run_options.h"

int runScan(RunOptions&) {
  // No scan yet: say so and fail, rather than pretend a completed run.
  FileStream& console = consoleStream();
  console.putText("scan not built yet");
  console.newline();
  return 2;
}
