// process_runner.h: what the tests need from the system on both platforms: fresh scratch
// folders, running a built program with its standard files redirected, and running a shell
// command.  CreateProcess on Windows, fork and exec on POSIX.
#ifndef QUARIX_TESTS_SUPPORT_PROCESS_RUNNER_H
#define QUARIX_TESTS_SUPPORT_PROCESS_RUNNER_H

#include <string>
#include <vector>

namespace test_support {

// A new folder under the system's temporary folder (TMPDIR, or what the system names), its
// name begun with "quarix-<kind>-"; empty when none could be made.
[[nodiscard]] std::string makeScratchDir(const std::string& kind);
// Removes the folder and everything in it; best effort.
void removeTree(const std::string& path);

struct ProcessResult {
  int exitCode = -1;  // -1 when it could not be started; a POSIX signal shows as 128 + number
  std::string out;    // standard output, byte for byte
  std::string err;    // standard error, byte for byte
};

// Runs program with the arguments in folder cwd; standard input is input, and the variables of
// environment ("NAME=value") are added to the inherited ones.  The standard files are plain
// files in a scratch folder of their own, so a large output cannot block on a pipe.
// fileSizeLimit >= 0 sets RLIMIT_FSIZE in the child, which starts with the default action of
// SIGXFSZ (its standard files count against the limit too); POSIX only: on Windows such a run
// is not started and answers -1.
[[nodiscard]] ProcessResult runProgram(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::string& cwd, const std::string& input = "",
                                       const std::vector<std::string>& environment = {},
                                       long long fileSizeLimit = -1);

// Captures what this process writes to its standard error, byte for byte: on Windows the
// standard error handle is swapped for a scratch file (the C runtime's capture would read CR LF
// back as LF), elsewhere GoogleTest's capture does it.
void startStderrCapture();
[[nodiscard]] std::string endStderrCapture();

// Runs a command through the system's shell; the exit code, and its standard output in *out.
int runShell(const std::string& command, std::string* out = nullptr);

}  // namespace test_support

#endif
