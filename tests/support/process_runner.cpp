// process_runner.cpp: child processes for the tests: CreateProcess on Windows, fork and exec
// with the standard files on pipes on POSIX.
#include "tests/support/process_runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

// Runs a program to its end and hands back its output, exit code and running time. On Windows,
// runProgram points the child's standard files at a scratch folder, blocks until the child ends
// and reads them back. On POSIX, RunningProgram::start() forks with output and errors on pipes,
// then wait() alternates poll(), which empties the pipes and reaps the child, with pause(), until
// finish() completes the result. A set-up that fails gives a result whose err says why. The rest
// captures the test process's own standard error and runs shell commands.
extern char** environ;
#endif

namespace test_support {
namespace {

// From the steady clock, so only differences between two calls mean anything, and setting the
// system time does not disturb them.
long long nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ProcessResult notStarted(const std::string& program, const std::string& why) {
  ProcessResult result;
  result.err = "could not start " + program + ": " + why;
  return result;
}

#if defined(_WIN32)
// The length of -1 makes both calls count the closing NUL, which the last resize drops: "ab" gives
// n = 3 and a string of 2. A failed conversion (n = 0) starts from one character and so ends up
// empty.
std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

// The system's text for an error code, so that a program that did not start under wine says why.
std::string errorText(DWORD code) {
  // With ALLOCATE_BUFFER the system stores a buffer of its own in this pointer, hence the cast
  // below and the LocalFree.
  char* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD n = FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = n > 0 && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

// One argument as the C runtime's command-line parser reads it back.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  // An empty argument must take the quoted path, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  // Backslashes are held back until the next character is known, because the parser takes them
  // literally unless a quote follows.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Each doubled pair reads back as one backslash and the odd one escapes the quote: one
    // backslash before a quote is written as three.
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows, so a trailing run is doubled; otherwise its last backslash would
  // escape that quote and the argument would run on into the next.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The TRUE in the security attributes lets the child inherit the handle. Writing empties or
// creates the file, while reading needs one that exists.
HANDLE inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace

#if defined(_WIN32)
ProcessResult runProgram(const ProcessSpec& spec) {
  // Refused rather than ignored, so that a test never runs without the limit or kill it asked for.
  if (spec.fileSizeLimit >= 0 || spec.killAfterMicros >= 0 || !spec.dropVariablesPrefix.empty()) {
    return notStarted(spec.program, "file size limits, kill instants and dropped variables are POSIX only");
  }
  const std::string io = makeScratchDir("io");
  if (io.empty()) return notStarted(spec.program, "no scratch folder for its standard files");
  const std::string inPath = spec.inputFile.empty() ? (std::filesystem::path(io) / "stdin").string() : spec.inputFile;
  const std::string outPath = (std::filesystem::path(io) / "stdout").string();
  const std::string errPath = (std::filesystem::path(io) / "stderr").string();
  if (spec.inputFile.empty()) (void)writeFile(inPath, spec.input);
  std::wstring line;
  appendQuoted(line, wide(spec.program));
  for (const std::string& a : spec.arguments) {
    line += L' ';
    appendQuoted(line, wide(a));
  }
  // The child inherits this process's variables with the given ones set; they are put back
  // afterwards.
  std::vector<std::pair<std::string, std::string>> saved;
  std::vector<bool> hadValue;
  for (const std::string& variable : spec.environment) {
    const std::size_t eq = variable.find('=');
    if (eq == std::string::npos) continue;
    std::string name = variable.substr(0, eq);
    // When the buffer is too small the call answers the size it needs, so only an n below the
    // buffer's size means that old holds the value.
    char old[32768];
    DWORD n = GetEnvironmentVariableA(name.c_str(), old, sizeof old);
    saved.emplace_back(name, n > 0 && n < sizeof old ? std::string(old, n) : std::string());
    hadValue.push_back(n > 0 && n < sizeof old);
    SetEnvironmentVariableA(name.c_str(), variable.c_str() + eq + 1);
  }
  std::string why;
  // Keeps the first failure only, and reads GetLastError at once, before another call can replace
  // it. A non-empty why then prevents the start, while the clean-up below still runs.
  auto stdFile = [&why](const std::string& path, bool write, const char* what) {
    HANDLE h = inheritable(path, write);
    if (h == INVALID_HANDLE_VALUE && why.empty()) why = std::string(what) + " " + path + ": " + errorText(GetLastError());
    return h;
  };
  HANDLE in = stdFile(inPath, false, "its standard input");
  HANDLE out = stdFile(outPath, true, "its standard output");
  HANDLE err = stdFile(errPath, true, "its standard error");
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION child{};
  std::wstring where = wide(spec.cwd);
  // Taken before the attempts, so the pauses between them count in the run's time.
  const long long startMicros = nowMicros();
  bool started = false;
  if (why.empty()) {
    // wine, on a loaded machine, now and then refuses a start with an internal error that the
    // next try does not give; nothing of the child has run then, so the start is tried again.
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      // Waits 50, 100, 150 and 200 ms before the second to fifth attempts, half a second in all.
      if (attempt > 0) Sleep(static_cast<DWORD>(50 * attempt));
      started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               where.empty() ? nullptr : where.c_str(), &start, &child) != 0;
      error = started ? ERROR_SUCCESS : GetLastError();
      // Leaves the loop on success too, since error is then ERROR_SUCCESS.
      if (error != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) why = "CreateProcess in '" + spec.cwd + "': " + errorText(error);
  }
  // The child has its own copy of the variables by now, so they can go back before it ends. A null
  // value removes a variable that had none before.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    SetEnvironmentVariableA(saved[i].first.c_str(), hadValue[i] ? saved[i].second.c_str() : nullptr);
  }
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  ProcessResult result;
  if (!started) {
    result = notStarted(spec.program, why);
    removeTree(io);
    return result;
  }
  result.started = true;
  const DWORD wait = spec.timeoutSeconds > 0 ? static_cast<DWORD>(spec.timeoutSeconds) * 1000 : INFINITE;
  if (WaitForSingleObject(child.hProcess, wait) == WAIT_TIMEOUT) {
    TerminateProcess(child.hProcess, 1);
    // TerminateProcess only begins the end of the process; the output files are read and removed
    // below, so its actual end is awaited.
    WaitForSingleObject(child.hProcess, INFINITE);
    result.timedOut = true;
  }
  result.micros = nowMicros() - startMicros;
  DWORD code = 0;
  if (GetExitCodeProcess(child.hProcess, &code)) result.exitCode = static_cast<int>(code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  removeTree(io);
  return result;
}
#else
// A child still running is killed and also reaped, so that no zombie stays behind. After finish()
// pid_ is -1 and this part is skipped.
RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {outFd_, errFd_}) {
    if (fd >= 0) ::close(fd);
  }
  removeTree(inputDir_);
}

// Answers true once the fork succeeded. A failure later, in the child, such as a program that
// cannot be executed, shows as exit code 127 with the reason on its standard error, and started
// stays true.
bool RunningProgram::start(const ProcessSpec& spec) {
  result_ = ProcessResult{};
  std::string inputPath = spec.inputFile;
  if (inputPath.empty() && spec.input.empty()) inputPath = "/dev/null";
  if (inputPath.empty()) {
    // The input goes through a file, not a pipe, so the parent never has to feed the child while
    // it also empties its output.
    inputDir_ = makeScratchDir("io");
    inputPath = inputDir_ + "/stdin";
    if (inputDir_.empty() || !writeFile(inputPath, spec.input)) {
      result_ = notStarted(spec.program, "its standard input could not be written");
      return false;
    }
  }
  // Everything the child needs is made before the fork: it only makes system calls.
  std::vector<std::string> argvText{spec.program};
  argvText.insert(argvText.end(), spec.arguments.begin(), spec.arguments.end());
  // These pointers lead into argvText, which must not change from here on; execvp needs the null
  // at the end.
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> dropped;
  if (!spec.dropVariablesPrefix.empty()) {
    // Only the names are gathered here, cut at the equals sign, because removing variables during
    // the walk would change the list being walked.
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, spec.dropVariablesPrefix.c_str(), spec.dropVariablesPrefix.size()) == 0) {
        dropped.emplace_back(*e, std::strcspn(*e, "="));
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> added;
  for (const std::string& variable : spec.environment) {
    // Splits at the first equals sign, so "A=b=c" sets A to "b=c"; an entry without one is
    // skipped.
    const std::size_t eq = variable.find('=');
    if (eq != std::string::npos) added.emplace_back(variable.substr(0, eq), variable.substr(eq + 1));
  }
  const std::string cantRun = "could not start " + spec.program + ": ";

  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0) {
    result_ = notStarted(spec.program, std::string("pipe: ") + std::strerror(errno));
    return false;
  }
  if (::pipe(errPipe) != 0) {
    result_ = notStarted(spec.program, std::string("pipe: ") + std::strerror(errno));
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return false;
  }
  // Another child started beside this one must not hold its pipes open.
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);

  startMicros_ = nowMicros();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto fail = [&](const char* what) {
      const std::string line = cantRun + what + ": " + std::strerror(errno) + "\n";
      (void)!::write(2, line.data(), line.size());
      ::_exit(127);
    };
    // The copies made by dup2 do not carry close-on-exec, so 1 and 2 survive the exec while the
    // original pipe ends close. Until both are in place there is nowhere to report a failure,
    // hence the bare exit code.
    if (::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0) ::_exit(127);
    // Opened before the chdir, so a relative input path counts from the test's folder and not from
    // the child's.
    const int in = ::open(inputPath.c_str(), O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0) fail("its standard input");
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) fail(spec.cwd.c_str());
    // Removal comes before the additions, so a variable with the dropped prefix can still be given
    // a fresh value.
    for (const std::string& name : dropped) ::unsetenv(name.c_str());
    for (const auto& [name, value] : added) ::setenv(name.c_str(), value.c_str(), 1);
    // An ignored signal stays ignored across exec, so SIGXFSZ is put back to its default first; a
    // write beyond the limit then ends a program that does not handle it.
    if (spec.fileSizeLimit >= 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(spec.fileSizeLimit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("setrlimit");
    }
    ::execvp(argv[0], argv.data());
    // Reached only when exec failed, as a successful one does not return.
    fail("exec");
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (pid < 0) {
    result_ = notStarted(spec.program, std::string("fork: ") + std::strerror(errno));
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return false;
  }
  pid_ = pid;
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  (void)::fcntl(outFd_, F_SETFL, O_NONBLOCK);
  (void)::fcntl(errFd_, F_SETFL, O_NONBLOCK);
  killAfterMicros_ = spec.killAfterMicros;
  // A deadline on the same clock as startMicros_: a timeout of 3 s lies 3000000 after the start,
  // and -1 stands for none.
  deadlineMicros_ = spec.timeoutSeconds > 0 ? startMicros_ + static_cast<long long>(spec.timeoutSeconds) * 1000000 : -1;
  result_.started = true;
  return true;
}

// Takes what the pipes hold now without blocking, which relies on the O_NONBLOCK set in start().
// It has to be called again and again during the run, because a child that fills a pipe stops
// until someone reads it.
void RunningProgram::drain() {
  char buf[65536];
  // Pointers to the members, so that closing a pipe here also marks it as closed with -1 for
  // pause() and finish().
  for (auto [fd, into] : {std::pair<int*, std::string*>{&outFd_, &result_.out}, {&errFd_, &result_.err}}) {
    while (*fd >= 0) {
      const ssize_t n = ::read(*fd, buf, sizeof buf);
      if (n > 0) {
        into->append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {  // every writer has closed it
        ::close(*fd);
        *fd = -1;
      }
      // An empty pipe whose writers are still there ends up here too and stays open for the next
      // call.
      break;
    }
  }
}

// Called once the child has been waited for. The last drain picks up what it wrote between the
// previous one and its end.
void RunningProgram::finish(int status) {
  result_.micros = nowMicros() - startMicros_;
  drain();
  // A process the child started may still hold a pipe open, so the pipes are closed without
  // waiting for their end.
  for (int* fd : {&outFd_, &errFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (WIFEXITED(status)) {
    result_.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.signal = WTERMSIG(status);
    // Follows the shell's convention: SIGKILL, number 9, gives 137.
    result_.exitCode = 128 + result_.signal;
  }
  // A reaped process number may be given to another process, so poll() and the destructor must not
  // use it again.
  pid_ = -1;
  removeTree(inputDir_);
  inputDir_.clear();
}

// One step of supervision: answers true while the child runs and false once the result is
// complete. A kill is only sent here; a later call reaps the child and records the signal.
bool RunningProgram::poll() {
  if (pid_ <= 0) return false;
  drain();
  int status = 0;
  const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
  if (ended == pid_ || (ended < 0 && errno != EINTR)) {
    finish(status);
    return false;
  }
  const long long now = nowMicros();
  // The killed and timedOut marks keep each signal from being sent twice, and let the caller tell
  // a planned kill from a timeout.
  if (killAfterMicros_ >= 0 && !result_.killed && now - startMicros_ >= killAfterMicros_) {
    ::kill(pid_, SIGKILL);
    result_.killed = true;
  } else if (deadlineMicros_ >= 0 && now >= deadlineMicros_ && !result_.timedOut) {
    ::kill(pid_, SIGKILL);
    result_.timedOut = true;
  }
  return true;
}

void RunningProgram::pause() {
  const long long now = nowMicros();
  // While a kill instant is set, and once the child has closed its standard files (it has
  // ended, most likely), short sleeps: the kill lands where it was meant to, and the time of
  // the run, which places the instants of later runs, is its own.
  if (killAfterMicros_ >= 0 || (outFd_ < 0 && errFd_ < 0)) {
    long long micros = 200;
    if (killAfterMicros_ >= 0 && !result_.killed) {
      const long long left = startMicros_ + killAfterMicros_ - now;
      // Sleeps for the time left, held between 20 and 200 microseconds: 50 left gives 50, 5000
      // left gives 200, and an instant already past gives 20.
      micros = left < 20 ? 20 : left > 200 ? 200 : left;
    }
    struct timespec ts = {0, static_cast<long>(micros * 1000)};
    nanosleep(&ts, nullptr);
    return;
  }
  // Otherwise until it writes or closes its files, or for a while.
  int waitMillis = 20;
  if (deadlineMicros_ >= 0 && deadlineMicros_ - now < 20000) {
    // Rounded up, so the last wait before the deadline is not zero: 7500 microseconds left give 8
    // ms.
    waitMillis = static_cast<int>((deadlineMicros_ - now) / 1000) + 1;
  }
  struct pollfd fds[2];
  nfds_t count = 0;
  // Only pipes still open are watched; a closed one has nothing more to announce.
  for (int fd : {outFd_, errFd_}) {
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  }
  (void)::poll(fds, count, waitMillis);
}

ProcessResult RunningProgram::wait() {
  while (poll()) pause();
  return result_;
}

ProcessResult runProgram(const ProcessSpec& spec) {
  RunningProgram child;
  if (!child.start(spec)) return child.result();
  return child.wait();
}
#endif

// Shorthand for the common case: what is not among the parameters, such as the timeout or the kill
// instant, keeps its default in ProcessSpec.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& cwd, const std::string& input,
                         const std::vector<std::string>& environment, long long fileSizeLimit) {
  ProcessSpec spec;
  spec.program = program;
  spec.arguments = arguments;
  spec.cwd = cwd;
  spec.input = input;
  spec.environment = environment;
  spec.fileSizeLimit = fileSizeLimit;
  return runProgram(spec);
}

#if defined(_WIN32)
namespace {
struct StderrCapture {
  HANDLE saved = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string folder;
};
// The one state that startStderrCapture and endStderrCapture share, so captures cannot be nested
// and each start needs its end.
StderrCapture& capture() {
  static StderrCapture c;
  return c;
}
}  // namespace

void startStderrCapture() {
  StderrCapture& c = capture();
  c.folder = makeScratchDir("stderr");
  c.file = inheritable((std::filesystem::path(c.folder) / "stderr").string(), true);
  c.saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, c.file);
}

std::string endStderrCapture() {
  StderrCapture& c = capture();
  // The old handle goes back before the file is closed, so that the process's standard error never
  // names a closed handle.
  SetStdHandle(STD_ERROR_HANDLE, c.saved);
  if (c.file != INVALID_HANDLE_VALUE) CloseHandle(c.file);
  c.file = INVALID_HANDLE_VALUE;
  std::string text = readFile((std::filesystem::path(c.folder) / "stderr").string());
  removeTree(c.folder);
  return text;
}
#else
// GoogleTest's own capture does the work here; it too allows only one capture at a time.
void startStderrCapture() { ::testing::internal::CaptureStderr(); }
std::string endStderrCapture() { return ::testing::internal::GetCapturedStderr(); }
#endif

// Answers the command's exit code, or -1 when it could not be started or, on POSIX, when the shell
// was ended by a signal. If it could not be started, out is left as it was.
int runShell(const std::string& command, std::string* out) {
#if defined(_WIN32)
  // Binary mode keeps the line ends as the command wrote them.
  FILE* p = _popen(command.c_str(), "rb");
#else
  FILE* p = popen(command.c_str(), "r");
#endif
  if (!p) return -1;
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
#if defined(_WIN32)
  const int rc = _pclose(p);
#else
  // The output was read to its end first; waiting earlier could hang on a command blocked by a
  // full pipe.
  const int status = pclose(p);
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  if (out) *out = text;
  return rc;
}

}  // namespace test_support
