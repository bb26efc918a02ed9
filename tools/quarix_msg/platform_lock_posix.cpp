// platform_lock_posix.cpp: the Squish lock byte held with an fcntl record lock (POSIX).
#include "tools/quarix_msg/platform_lock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarix::msg_tool {

namespace {

bool tryLock(int fd) {
#if defined(F_OFD_SETLK)
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  fl.l_pid = 0;
  // An open-file-description lock: it conflicts with the library's own lock on its own
  // descriptor even inside this process, and the library closing its descriptor does not
  // drop it.  A classic per-process lock would do neither.
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
#else
  (void)fd;
  errno = ENOTSUP;
  return false;
#endif
}

}  // namespace

BaseLockHold::~BaseLockHold() { release(); }

BaseLockHold::Outcome BaseLockHold::take(const std::string& dataPath, int timeoutMs) {
  release();
  fd_ = ::open(dataPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return Outcome::unavailable;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (tryLock(fd_)) return Outcome::held;
    const bool busy = errno == EAGAIN || errno == EACCES || errno == EINTR;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long elapsed =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (!busy || elapsed >= timeoutMs) {
      release();
      return busy ? Outcome::busy : Outcome::unavailable;
    }
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void BaseLockHold::release() {
  if (fd_ < 0) return;
  (void)::close(fd_);  // closing the descriptor lets the lock go; nothing was written
  fd_ = -1;
}

void useBinaryStandardOutput() {}  // POSIX streams never translate

}  // namespace quarix::msg_tool
