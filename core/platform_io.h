// platform_io.h: the core classes' only contact with the operating system's file services.
//
// Handles are the system's file descriptors; nothing is locked, so other programs may read
// and write the same files while the stream has them open (shared read and write access).
// Files are not inherited by child processes.  Each call keeps the system's reason of its
// last failure (lastError) and answers -1 on failure.  A Windows build replaces the .cpp.
//
// The fault plan lives here too, in builds with QUARIX_FAULT_HOOKS only (the test presets; a
// plain or installed build ignores these variables).  It counts the write calls on every handle but
// the standard ones (0, 1, 2), so the console keeps working while a file's writes fail:
//   QUARIX_IO_FAIL_WRITE=N          the Nth write fails (no space on the device)
//   QUARIX_IO_FAIL_MODE=once|always only the Nth, or the Nth and every later one (default once)
//   QUARIX_IO_KILL_AT_WRITE=K       the process stops with SIGKILL before the Kth write
#ifndef QUARIX_CORE_PLATFORM_IO_H
#define QUARIX_CORE_PLATFORM_IO_H

#include <cstddef>
#include <cstdint>

namespace quarix {

namespace core_io {

enum OpenMode : unsigned {
  kReadOnly = 0,
  kReadWrite = 1,
  // With kReadWrite: every write lands at the end of the file as it is at the time of that
  // write, whatever other programs appended since the open or the last write; the position
  // after a write is the end of the bytes it wrote.  A write the system takes only in part is
  // not continued (the rest would land after another program's bytes, splitting the piece).
  kAppend = 2,
  kCreate = 4,  // create the file when it does not exist; never truncates
};

enum Origin : int { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

// The system's code of the last failure (errno on POSIX), 0 when none.
[[nodiscard]] int lastError();

[[nodiscard]] int openFile(const char* path, unsigned mode);  // handle, or -1
// Bytes read (0 at the end of the file), or -1.
[[nodiscard]] std::int64_t readFile(int handle, void* buffer, std::size_t length);
// Writes all bytes, retrying partial writes; answers the bytes written, which is less than
// length only when the device took no more, or -1 on failure.
[[nodiscard]] std::int64_t writeFile(int handle, const void* buffer, std::size_t length);
// The new position from the start, or -1.
[[nodiscard]] std::int64_t seekFile(int handle, std::int64_t offset, int origin);
int closeFile(int handle);  // 0, or -1
// Whether the handle is a terminal (someone watches the console as it is written).
[[nodiscard]] bool isTerminal(int handle);
// Cuts the file back to size bytes (the Output file after a failed append); 0, or -1.
int truncateFile(int handle, std::int64_t size);

// Makes a write beyond the process's file-size limit fail like any other failed write (no
// room on the device) instead of ending the process.  Called once at the start of a program.
void failWritesPastFileSizeLimit();

// An identity of the open file (device and inode), so a caller can tell when two names
// reach the same file; false when the system cannot say.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
[[nodiscard]] bool fileIdentity(int handle, FileIdentity& identity);
// The identity of the file or folder a path names, symbolic links followed; false when it
// does not exist or the system cannot say.
[[nodiscard]] bool pathIdentity(const char* path, FileIdentity& identity);

// Writes on handles other than the standard ones since the start (or the last setFaultPlan).
[[nodiscard]] std::uint64_t writesSoFar();

#if QUARIX_FAULT_HOOKS
// A plan set from code replaces the environment's and restarts the count.
struct FaultPlan {
  std::uint64_t failWriteAt = 0;  // 0 = never
  bool failAlways = false;
  std::uint64_t killAtWrite = 0;  // 0 = never
};
void setFaultPlan(const FaultPlan& plan);
#endif

}  // namespace core_io

}  // namespace quarix

#endif
