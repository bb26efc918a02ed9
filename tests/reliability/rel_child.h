// rel_child.h: running a program of the campaign as a child process, with the faults of a run:
// environment hooks, a file-size limit, a SIGKILL at a chosen instant.
#ifndef QUARIX_TESTS_RELIABILITY_REL_CHILD_H
#define QUARIX_TESTS_RELIABILITY_REL_CHILD_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rel {

struct ChildSpec {
  std::vector<std::string> argv;                            // argv[0] is the program's path
  std::string workDir;                                      // the child's working folder
  std::vector<std::pair<std::string, std::string>> env;     // set in the child, over a clean QUARIX_* set
  std::int64_t fileSizeLimit = -1;                          // RLIMIT_FSIZE in bytes, -1 = none
  std::int64_t killAfterMicros = -1;                        // SIGKILL this long after the start, -1 = never
  int timeoutSeconds = 120;                                 // a child still running then is a hang
  std::string stdinFile;                                    // empty: /dev/null
};

struct ChildResult {
  bool started = false;
  bool exited = false;    // ended by exit (code in exitCode)
  int exitCode = -1;
  int signal = 0;         // ended by this signal
  bool killedByUs = false;
  bool timedOut = false;
  std::int64_t micros = 0;
  std::string out;        // standard output
  std::string err;        // standard error (the program's console)
};

[[nodiscard]] ChildResult runChild(const ChildSpec& spec);

// A short description of how the child ended, for failure messages.
[[nodiscard]] std::string describe(const ChildResult& r);

}  // namespace rel

#endif
