// main.cpp: the program entry of quarix and quarx32p.
#include "core/file_stream.h"
#include "driver/response_files.h"
#include "driver/run_options.h"

int main(int argc, char** argv) {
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
