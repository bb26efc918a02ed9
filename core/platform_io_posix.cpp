// platform_io_posix.cpp: POSIX file services for the core streams, with the fault plan.
#include "core/platform_io.h"
#include "core/io_fault_plan.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarix {

namespace core_io {
namespace {

int g_lastError = 0;

int fail(int e) {
  g_lastError = e;
  return -1;
}

#if QUARIX_FAULT_HOOKS
// Stops the process before the planned write; true when the plan fails this write.
bool writeFaultDue(std::uint64_t count) {
  if (fault::stopDue(count)) ::kill(::getpid(), SIGKILL);
  return fault::failDue(count);
}
#else
// Without the hooks nothing in the environment changes what a write does.
constexpr bool writeFaultDue(std::uint64_t) { return false; }
#endif

}  // namespace

int lastError() { return g_lastError; }

int openFile(const char* path, unsigned mode) {
  if (!path) return fail(ENOENT);
  int flags = (mode & kReadWrite) ? O_RDWR : O_RDONLY;
  if (mode & kCreate) flags |= O_CREAT;
  if ((mode & kReadWrite) && (mode & kAppend)) flags |= O_APPEND;
  flags |= O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path, flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  // A directory opens for reading on POSIX, but it is no text file.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(EISDIR);
  }
  return fd;
}

std::int64_t readFile(int handle, void* buffer, std::size_t length) {
  for (;;) {
    ssize_t n = ::read(handle, buffer, length);
    if (n >= 0) return n;
    if (errno != EINTR) return fail(errno);
  }
}

std::int64_t writeFile(int handle, const void* buffer, std::size_t length) {
  if (handle > 2 && writeFaultDue(fault::countWrite())) return fail(ENOSPC);
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(handle, p + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0) return fail(errno);
      g_lastError = errno;
      break;
    }
    if (n == 0) {
      g_lastError = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
    if (done < length) {
      // Asked only now, on the rare short write: an appending handle keeps the part it wrote.
      const int flags = ::fcntl(handle, F_GETFL);
      if (flags != -1 && (flags & O_APPEND) != 0) {
        g_lastError = ENOSPC;
        break;
      }
    }
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t seekFile(int handle, std::int64_t offset, int origin) {
  int whence = origin == kFromCurrent ? SEEK_CUR : origin == kFromEnd ? SEEK_END : SEEK_SET;
  off_t at = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (at < 0) return fail(errno);
  return static_cast<std::int64_t>(at);
}

bool isTerminal(int handle) { return ::isatty(handle) == 1; }

int closeFile(int handle) {
  if (::close(handle) != 0) return fail(errno);
  return 0;
}

int truncateFile(int handle, std::int64_t size) {
  int result;
  do {
    result = ::ftruncate(handle, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return fail(errno);
  return 0;
}

void failWritesPastFileSizeLimit() {
  // The default action of SIGXFSZ ends the process in the middle of a write; ignored, the
  // write fails with EFBIG and its caller handles it.
  (void)::signal(SIGXFSZ, SIG_IGN);
}

bool fileIdentity(int handle, FileIdentity& identity) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    fail(errno);
    return false;
  }
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool pathIdentity(const char* path, FileIdentity& identity) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) {
    fail(path ? errno : ENOENT);
    return false;
  }
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

}  // namespace core_io

}  // namespace quarix
