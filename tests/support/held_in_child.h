// held_in_child.h: something another process holds while the test goes on (a base's lock as a
// tosser at work holds it), and lets go of when the test says so.  POSIX only: the other
// process is a fork of the test, which takes and lets go in the child's own copy of the state.
#ifndef QUARIX_TESTS_SUPPORT_HELD_IN_CHILD_H
#define QUARIX_TESTS_SUPPORT_HELD_IN_CHILD_H

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

class HeldInChild {
 public:
  HeldInChild() = default;
  ~HeldInChild() { (void)release(); }
  HeldInChild(const HeldInChild&) = delete;
  HeldInChild& operator=(const HeldInChild&) = delete;

  // Forks a child that runs take() and, once the test releases it (or is gone), letGo();
  // answers whether take() answered true in the child.  The child ends with 0 when letGo()
  // answered true as well.
  template <class Take, class LetGo>
  [[nodiscard]] bool hold(Take take, LetGo letGo) {
    int held[2], release[2];
    if (::pipe(held) != 0) return false;
    if (::pipe(release) != 0) {
      ::close(held[0]);
      ::close(held[1]);
      return false;
    }
    // The programs the test starts meanwhile must not keep the release pipe open.
    (void)::fcntl(held[0], F_SETFD, FD_CLOEXEC);
    (void)::fcntl(release[1], F_SETFD, FD_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(held[0]);
      ::close(release[1]);
      const char took = take() ? 'L' : 'E';
      if (::write(held[1], &took, 1) != 1) ::_exit(10);
      char byte;
      (void)!::read(release[0], &byte, 1);  // a byte, or the end when the test is gone
      ::_exit(took == 'L' && letGo() ? 0 : 12);
    }
    ::close(held[1]);
    ::close(release[0]);
    if (pid < 0) {
      ::close(held[0]);
      ::close(release[1]);
      return false;
    }
    pid_ = pid;
    release_ = release[1];
    char took = 0;
    const bool reported = ::read(held[0], &took, 1) == 1;
    ::close(held[0]);
    return reported && took == 'L';
  }

  // Lets the child go and waits for it; true when it ended with 0.
  bool release() {
    if (pid_ < 0) return false;
    (void)!::write(release_, "U", 1);
    ::close(release_);
    release_ = -1;
    int status = 0;
    const bool reaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

}  // namespace test_support

#endif
#endif
