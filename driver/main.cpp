// main.cpp: the program entry of quarix and quarx32p.
#include "core/file_stream.h"
#include "core/platform_io.h"
#include "driver/response_files.h"
#include "driver/run_options.h"

int main(int argc, char** argv) {
  using namespace quarix;

  // A file-size limit must fail a write, not end the run in the middle of a line of the
  // tosser's configuration.
  core_io::failWritesPastFileSizeLimit();
  ArgumentVector arguments;
  expandResponseFiles(argc, argv, arguments);
  int exitCode;
  {
    RunOptions options(argc, argv);
    exitCode = options.run();
  }
  // The console streams flush at exit as well; flushing here keeps the order plain.
  (void)standardOutput().flush();
  (void)consoleStream().flush();
  return exitCode;
}
