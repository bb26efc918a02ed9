// platform_file_posix.cpp: POSIX implementation of the message-base library's OS layer.
#include "platform_file.h"
#include "fault_plan.h"

#include "library_memory.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/uio.h>
#include <unistd.h>

namespace mapi_os {
namespace {

Error g_lastError = Error::none;

Error fromErrno(int e) {
  switch (e) {
    case 0: return Error::none;
    case ENOENT: case ENOTDIR: return Error::noEntry;
    case EEXIST: return Error::exists;
    case EACCES: case EPERM: case EROFS: return Error::access;
    case ENOSPC: case EFBIG: case EDQUOT: return Error::noSpace;
    case EAGAIN: return Error::busy;
    default: return Error::other;
  }
}

bool fail(int e) {
  g_lastError = fromErrno(e);
  return false;
}

#if QUARIX_FAULT_HOOKS
using fault::plan;

// Stops the process before the planned write, after writing half of it when the plan asks
// for a torn write.
void killIfDue(int fd, std::uint64_t offset, const void* buffer, std::size_t length, std::uint64_t count) {
  if (plan().killAtWrite == 0 || count != plan().killAtWrite) return;
  if (plan().killTorn && length > 1) {
    ssize_t ignored = ::pwrite(fd, buffer, length / 2, static_cast<off_t>(offset));
    (void)ignored;
  }
  ::kill(::getpid(), SIGKILL);
}
// The change log of the power-cut tests: every change of a file's bytes or of a folder's names,
// and every sync (a sync of a whole filesystem as F, then an S for each file it vouched for), as fixed 41-byte records (type, inode, two numbers, two lengths) followed by
// the bytes or paths they name.  Written unbuffered and without the heap, whatever the library
// is doing; a record follows the call it describes, which succeeded.
int g_changeLog = -2;  // -2: the environment not read yet; -1: no log

int changeLog() {
  if (g_changeLog == -2) {
    const char* path = std::getenv("QUARIX_MSGAPI_CHANGE_LOG");
    g_changeLog = path && *path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  return g_changeLog;
}

std::uint64_t inodeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

std::uint64_t inodeAt(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

void putLe(unsigned char* at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

void logChange(char type, std::uint64_t inode, std::uint64_t a, std::uint64_t b, const void* first,
               std::size_t firstLength, const char* second = nullptr) {
  int log = changeLog();
  if (log < 0) return;
  std::size_t secondLength = second ? std::strlen(second) : 0;
  unsigned char head[41];
  head[0] = static_cast<unsigned char>(type);
  putLe(head + 1, inode, 8);
  putLe(head + 9, a, 8);
  putLe(head + 17, b, 8);
  putLe(head + 25, firstLength, 8);
  putLe(head + 33, secondLength, 8);
  struct iovec parts[3] = {{head, sizeof head},
                           {const_cast<void*>(first), firstLength},
                           {const_cast<char*>(second), secondLength}};
  ssize_t ignored = ::writev(log, parts, 3);  // a test aid: a short log shows in the test
  (void)ignored;
}

void logPath(char type, std::uint64_t inode, const char* path, const char* second = nullptr) {
  logChange(type, inode, 0, 0, path, std::strlen(path), second);
}
#else
// Without the hooks nothing in the environment changes what the library does.
constexpr int changeLog() { return -1; }
std::uint64_t inodeOf(int) { return 0; }
std::uint64_t inodeAt(const char*) { return 0; }
void logChange(char, std::uint64_t, std::uint64_t, std::uint64_t, const void*, std::size_t, const char* = nullptr) {}
void logPath(char, std::uint64_t, const char*, const char* = nullptr) {}
void killIfDue(int, std::uint64_t, const void*, std::size_t, std::uint64_t) {}
#endif

#if defined(F_OFD_SETLK)
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;  // per-process locks; the library keeps one descriptor per base
#endif

bool setLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  return fcntl(fd, kSetLock, &fl) == 0;
}

}  // namespace

Error lastError() { return g_lastError; }

int openFile(const char* path, unsigned flags) {
  int oflags = (flags & kWrite) ? O_RDWR : O_RDONLY;
  if (flags & kCreate) oflags |= O_CREAT;
  if (flags & kExclusive) oflags |= O_EXCL;
  oflags |= O_CLOEXEC | O_NONBLOCK;  // a FIFO under a message name must not hang the open
  const bool logCreate = (flags & kCreate) && changeLog() >= 0 && inodeAt(path) == 0;
  int fd;
  do {
    fd = ::open(path, oflags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a directory or device is no message file
    int e = errno ? errno : EISDIR;
    ::close(fd);
    fail(S_ISDIR(st.st_mode) ? EISDIR : e);
    return -1;
  }
  if (logCreate) logPath('C', static_cast<std::uint64_t>(st.st_ino), path);
  return fd;
}

bool closeFile(int fd) { return fd >= 0 && ::close(fd) == 0; }

std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  if (fault::seekDue()) {
    fail(EIO);
    return -1;
  }
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool writeAt(int fd, std::uint64_t offset, const void* buffer, std::size_t length) {
  std::uint64_t count = fault::countWrite();
  killIfDue(fd, offset, buffer, length, count);
  if (fault::writeDue(count)) return fail(ENOSPC);
  if (fault::seekDue()) return fail(EIO);
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return fail(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  if (changeLog() >= 0) logChange('W', inodeOf(fd), offset, 0, buffer, length);
  return true;
}

std::int64_t fileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    fail(errno);
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

bool truncateFile(int fd, std::uint64_t size) {
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fail(errno);
  if (changeLog() >= 0) logChange('T', inodeOf(fd), size, 0, nullptr, 0);
  return true;
}

bool syncFile(int fd) {
  if (fault::syncDue()) return fail(EIO);
  // The data and what reading it back needs (size, block map), without the journal commit
  // that a new modification time alone costs: nothing here depends on the times.
  if (::fdatasync(fd) != 0) return fail(errno);
  if (changeLog() >= 0) logChange('S', inodeOf(fd), 0, 0, nullptr, 0);
  return true;
}

void startWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  // Only a hint: whatever it answers, the sync that follows is what makes the bytes durable.
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

Reservation reserveSpace(int fd, std::uint64_t offset, std::uint64_t length) {
  if (fault::reserveDue()) {
    fail(ENOSPC);
    return Reservation::failed;
  }
  // Space set aside past a file-size limit would only move the failure to the write.
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      offset + length > static_cast<std::uint64_t>(limit.rlim_cur)) {
    fail(EFBIG);
    return Reservation::failed;
  }
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  // posix_fallocate would grow the file, and readers take its size for the end of the frames.
  int rc;
  do {
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Reservation::made;
  if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return Reservation::notSupported;
  fail(errno);
  return Reservation::failed;
#else
  (void)fd;
  return Reservation::notSupported;  // no way to set space aside that keeps the size
#endif
}

namespace {

// syncfs reports the write-back errors of the filesystem since Linux 5.8; before, it answered
// success whatever happened, which would vouch for files that never reached the disk.
bool syncfsReportsErrors() {
#if defined(__linux__)
  static const bool reports = [] {
    struct utsname u;
    if (::uname(&u) != 0) return false;
    unsigned major = 0, minor = 0;
    if (std::sscanf(u.release, "%u.%u", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
#else
  return false;
#endif
}

}  // namespace

int openFileSystemSync(const char* folder) {
  if (!syncfsReportsErrors()) return -1;
  // The descriptor's sample of the filesystem's error count is taken here: an error of any
  // write-back after it is reported by the sync.
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? fd : -1;
}

bool syncFileSystem(int handle) {
  if (fault::syncDue()) return fail(EIO);  // counted with the file syncs
#if defined(__linux__)
  if (::syncfs(handle) != 0) return fail(errno);
  // The files it made durable follow as syncs of their own (recordSynced).
  if (changeLog() >= 0) logChange('F', inodeOf(handle), 0, 0, nullptr, 0);
  return true;
#else
  (void)handle;
  return fail(ENOSYS);  // not reached: openFileSystemSync gave no handle
#endif
}

void closeFileSystemSync(int handle) {
  if (handle >= 0) ::close(handle);
}

void recordSynced(const char* path) {
  if (changeLog() >= 0) logChange('S', inodeAt(path), 0, 0, nullptr, 0);
}

bool lockRegion(int fd, std::uint64_t offset, std::uint64_t length, int timeoutMs) {
  // Record locks have no portable wait with a time limit, so the waiter polls; the pauses start
  // short and grow to kLockPollMaxNs, so a lock held for a moment is taken almost at once and a
  // long-held one is retried every half millisecond (a holder that locks again soon after
  // letting go leaves a gap longer than that, see SquishBase::kLockHandOffMicros).
  constexpr long kLockPollMinNs = 20 * 1000;
  constexpr long kLockPollMaxNs = 500 * 1000;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long pauseNs = kLockPollMinNs;
  for (;;) {
    if (setLock(fd, F_WRLCK, offset, length)) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return fail(errno);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsedNs = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    long long leftNs = static_cast<long long>(timeoutMs) * 1000000LL - elapsedNs;
    if (leftNs <= 0) return fail(EAGAIN);
    struct timespec pause = {0, leftNs < pauseNs ? static_cast<long>(leftNs) : pauseNs};
    nanosleep(&pause, nullptr);
    pauseNs = pauseNs * 2 > kLockPollMaxNs ? kLockPollMaxNs : pauseNs * 2;
  }
}

bool unlockRegion(int fd, std::uint64_t offset, std::uint64_t length) {
  return setLock(fd, F_UNLCK, offset, length) || fail(errno);
}

bool pathExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

bool entryExists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

bool isDirectory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t secondsSinceWritten(const char* path) {
  struct stat st;
  if (::lstat(path, &st) != 0) {
    (void)fail(errno);
    return -1;
  }
  const std::time_t now = std::time(nullptr);
  return now > st.st_mtime ? static_cast<std::int64_t>(now - st.st_mtime) : 0;
}

namespace {

// A new folder's name is durable only once its parent is synced: the area's files in it are
// synced before any message relies on them, and must not vanish with the folder.  Best
// effort: some filesystems cannot sync a folder.
void syncParentOf(char* folder) {
  char* slash = std::strrchr(folder, '/');
  int fd;
  if (!slash) {
    fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else if (slash == folder) {
    fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    *slash = '\0';
    fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *slash = '/';
  }
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool makeDirectories(const char* path) {
  std::size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') --length;
  if (length == 0) return true;
  // Each prefix ending at a separator in turn, cut in a copy of the path's own bytes.
  char* p = static_cast<char*>(mapi_mem::allocate(length + 1));
  if (!p) return fail(ENOMEM);
  std::memcpy(p, path, length);
  p[length] = '\0';
  bool made = true;
  if (!isDirectory(p)) {
    for (std::size_t i = 1; i <= length && made; ++i) {
      if (i != length && p[i] != '/') continue;
      const char kept = p[i];
      p[i] = '\0';
      if (::mkdir(p, 0755) == 0) {
        syncParentOf(p);
      } else if (errno != EEXIST) {
        made = fail(errno);
      }
      p[i] = kept;
    }
    made = made && (isDirectory(p) || fail(ENOTDIR));
  }
  mapi_mem::release(p);
  return made;
}

bool removeFile(const char* path) {
  std::uint64_t inode = changeLog() >= 0 ? inodeAt(path) : 0;
  if (::unlink(path) != 0) return fail(errno);
  if (changeLog() >= 0) logPath('U', inode, path);
  return true;
}

bool renameFile(const char* from, const char* to) {
  std::uint64_t inode = changeLog() >= 0 ? inodeAt(from) : 0;
  if (::rename(from, to) != 0) return fail(errno);
  if (changeLog() >= 0) logPath('R', inode, from, to);
  return true;
}

bool linkFile(const char* from, const char* to) {
  if (::link(from, to) != 0) return fail(errno);
  if (changeLog() >= 0) logPath('L', inodeAt(to), to);
  return true;
}

bool moveFileNoReplace(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  const std::uint64_t inode = changeLog() >= 0 ? inodeAt(from) : 0;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    if (changeLog() >= 0) logPath('R', inode, from, to);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return fail(errno);  // EINVAL: not on this filesystem
#endif
  if (!linkFile(from, to)) return false;
  (void)removeFile(from);  // the file has its new name; a stale old one is only a second name
  return true;
}

bool syncDirectory(const char* path) {
  if (fault::syncDue()) return fail(EIO);  // counted with the file syncs
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some filesystems cannot sync a directory
  int e = errno;
  ::close(fd);
  if (ok && changeLog() >= 0) logPath('D', 0, path);
  return ok || fail(e);
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

std::uint64_t monotonicMicros() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void pauseMicros(unsigned micros) {
  struct timespec pause = {static_cast<time_t>(micros / 1000000u), static_cast<long>(micros % 1000000u) * 1000};
  nanosleep(&pause, nullptr);
}

bool listDirectory(const char* path, EntryVisitor visit, void* context) {
  DIR* d = ::opendir(path);
  if (!d) return fail(errno);
  bool complete = true;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!visit(context, e->d_name, std::strlen(e->d_name))) {
      complete = false;
      break;
    }
  }
  ::closedir(d);
  return complete;
}

void writeStandardError(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(2, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say it
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace mapi_os
