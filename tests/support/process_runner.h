// process_runner.h: running a built program as a child process with its standard files
// captured (CreateProcess on Windows, fork and exec on POSIX), standard error captured in this
// process, and a command run through the shell.
#ifndef QUARIX_TESTS_SUPPORT_PROCESS_RUNNER_H
#define QUARIX_TESTS_SUPPORT_PROCESS_RUNNER_H

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace test_support {

// One run of a program and the faults it runs under.
struct ProcessSpec {
  std::string program;                 // a path, or a bare name looked up on PATH
  std::vector<std::string> arguments;  // after the program's own name
  std::string cwd;                     // the child's working folder; empty: this process's
  std::string input;                   // the bytes of its standard input
  std::string inputFile;               // or, when not empty, this file as its standard input
  std::vector<std::string> environment;  // "NAME=value", set over the inherited variables
  // Inherited variables whose names begin with this are not passed on, so that only the
  // faults the run asks for reach it; empty: all are.  POSIX only.
  std::string dropVariablesPrefix;
  // RLIMIT_FSIZE in bytes for the child, which starts with the default action of SIGXFSZ as
  // from a shell (its captured standard files do not count against it); -1: none.  POSIX only.
  long long fileSizeLimit = -1;
  // SIGKILL this long after the start (a crash at a chosen instant); -1: never.  POSIX only.
  long long killAfterMicros = -1;
  // A child still running this long after the start is killed and counts as hung; 0: no limit.
  int timeoutSeconds = 0;
};

struct ProcessResult {
  bool started = false;
  int exitCode = -1;       // -1 when it could not be started; a signal shows as 128 + number
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool killed = false;     // ended by the SIGKILL of killAfterMicros
  bool timedOut = false;   // killed after timeoutSeconds
  long long micros = 0;    // from the start to its end
  std::string out;         // standard output, byte for byte
  std::string err;         // standard error, byte for byte; why, when it could not be started
};

// Runs the program to its end.  The options a platform lacks (marked POSIX only above) make
// the run answer not started, with the reason in err.
[[nodiscard]] ProcessResult runProgram(const ProcessSpec& spec);

// The common run: arguments in folder cwd, standard input from input, and the variables of
// environment ("NAME=value") added to the inherited ones.
[[nodiscard]] ProcessResult runProgram(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::string& cwd, const std::string& input = "",
                                       const std::vector<std::string>& environment = {},
                                       long long fileSizeLimit = -1);

#if !defined(_WIN32)
// A program that runs beside the test, which goes on working and then waits for it: a tosser
// that appends during the run, a run that must wait for a lock another process holds.  Its
// standard output and error are read as it writes them, so it never blocks on a full pipe
// and the test can look at what it said so far.  POSIX only.
class RunningProgram {
 public:
  RunningProgram() = default;
  ~RunningProgram();  // a child still running is killed and reaped
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // False when it could not be started (the reason is in result().err).
  [[nodiscard]] bool start(const ProcessSpec& spec);
  // Reads what the child wrote so far and applies the kill instant and the time-out; true
  // while it runs.
  bool poll();
  // Waits for the end and answers the whole run.
  ProcessResult wait();
  // The run so far (all of it once poll answered false or wait returned).
  [[nodiscard]] const ProcessResult& result() const { return result_; }

 private:
  void drain();
  void finish(int status);
  void pause();

  ProcessResult result_;
  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  long long startMicros_ = 0;
  long long killAfterMicros_ = -1;
  long long deadlineMicros_ = -1;
  std::string inputDir_;
};
#endif

// Captures what this process writes to its standard error, byte for byte: on Windows the
// standard error handle is swapped for a scratch file (the C runtime's capture would read CR LF
// back as LF), elsewhere GoogleTest's capture does it.
void startStderrCapture();
[[nodiscard]] std::string endStderrCapture();

// Runs a command through the system's shell; the exit code, and its standard output in *out.
int runShell(const std::string& command, std::string* out = nullptr);

}  // namespace test_support

#endif
