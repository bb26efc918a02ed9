// rel_child.cpp: fork, set the child's faults, exec, watch the clock, collect the output.
#include "tests/reliability/rel_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tests/reliability/rel_area.h"

extern char** environ;

namespace rel {
namespace {

std::int64_t nowMicros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

ChildResult runChild(const ChildSpec& spec) {
  ChildResult r;
  std::vector<char*> args;
  for (const std::string& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Output goes through pipes: a file-size limit of the child must not cut its console.
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0) return r;
  if (::pipe(errPipe) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return r;
  }

  const std::int64_t start = nowMicros();
  pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    if (::chdir(spec.workDir.c_str()) != 0) ::_exit(126);
    // Only the faults this run asks for: none of the campaign's own environment leaks in.
    std::vector<std::string> drop;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "QUARIX_", 7) == 0) drop.emplace_back(*e, std::strcspn(*e, "="));
    }
    for (const std::string& name : drop) ::unsetenv(name.c_str());
    for (const auto& [name, value] : spec.env) ::setenv(name.c_str(), value.c_str(), 1);
    int in = ::open(spec.stdinFile.empty() ? "/dev/null" : spec.stdinFile.c_str(), O_RDONLY);
    if (in < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (spec.fileSizeLimit >= 0) {
      // The default action, as a program starts from a shell: quarix itself must make a write
      // beyond the limit fail (EFBIG) instead of ending the run.
      ::signal(SIGXFSZ, SIG_DFL);
      struct rlimit lim;
      lim.rlim_cur = static_cast<rlim_t>(spec.fileSizeLimit);
      lim.rlim_max = static_cast<rlim_t>(spec.fileSizeLimit);
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  auto drain = [&]() {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(outPipe[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<std::size_t>(n));
    }
    for (;;) {
      ssize_t n = ::read(errPipe[0], buf, sizeof buf);
      if (n <= 0) break;
      r.err.append(buf, static_cast<std::size_t>(n));
    }
  };
  r.started = true;
  const std::int64_t deadline = start + static_cast<std::int64_t>(spec.timeoutSeconds) * 1000000;
  int status = 0;
  for (;;) {
    drain();
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    const std::int64_t now = nowMicros();
    if (spec.killAfterMicros >= 0 && !r.killedByUs && now - start >= spec.killAfterMicros) {
      ::kill(pid, SIGKILL);
      r.killedByUs = true;
    } else if (now >= deadline && !r.timedOut) {
      ::kill(pid, SIGKILL);
      r.timedOut = true;
    }
    std::int64_t pause = 200;
    if (spec.killAfterMicros >= 0 && !r.killedByUs) {
      const std::int64_t left = start + spec.killAfterMicros - now;
      if (left < pause) pause = left < 20 ? 20 : left;
    }
    struct timespec ts = {0, static_cast<long>(pause * 1000)};
    nanosleep(&ts, nullptr);
  }
  r.micros = nowMicros() - start;
  drain();
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

std::string describe(const ChildResult& r) {
  if (!r.started) return "did not start";
  if (r.timedOut) return "hung (killed after the time-out)";
  if (r.exited) return "exit code " + std::to_string(r.exitCode);
  std::string s = "signal " + std::to_string(r.signal);
  if (r.killedByUs) s += " (sent by the campaign)";
  return s;
}

}  // namespace rel
