// platform_file.h: the message-base library's only contact with the operating system.
//
// Files are addressed by offset (no shared seek position), locks are POSIX record locks on
// open file descriptions where the system has them, so closing one descriptor never drops a
// lock that another descriptor of this process holds.  On Windows (platform_file_win32.cpp)
// they are LockFileEx locks, which the system enforces on every other handle: a read or write
// of byte 0 retries for as long as the lock wait while another program holds it.
//
// The fault plan lives here too, in builds with QUARIX_FAULT_HOOKS only (the test presets; a
// plain or installed build ignores these variables): environment variables make the Nth
// write, sync or seek fail (once or from then on) or stop the process with SIGKILL before the
// Kth write, optionally after writing half of it (a torn write).
//   QUARIX_MSGAPI_FAIL_WRITE=N   QUARIX_MSGAPI_FAIL_SYNC=N   QUARIX_MSGAPI_FAIL_SEEK=N
//   QUARIX_MSGAPI_FAIL_RESERVE=N         the Nth reserveSpace finds the disk full
//   QUARIX_MSGAPI_FAIL_MODE=once|always   (default once)
//   QUARIX_MSGAPI_KILL_AT_WRITE=K         QUARIX_MSGAPI_KILL_TORN=1
// and QUARIX_MSGAPI_CHANGE_LOG=PATH appends a record of every write, truncation, sync, file
// creation, link, rename, removal and folder sync to PATH, from which the power-cut tests
// rebuild what a disk may hold after a power loss at any point of the run;
// QUARIX_MSGAPI_BATCH_BYTES=N makes the batches of appends and kills N bytes instead of 4 MB,
// so that small test areas take several.
// On Windows also, because wine does not enforce locks against reads:
//   QUARIX_MSGAPI_LOCK_VIOLATION_READ=N   the Nth read of byte 0 finds it locked by another program
#ifndef QUARIX_MSGAPI_PLATFORM_FILE_H
#define QUARIX_MSGAPI_PLATFORM_FILE_H

#include <cstddef>
#include <cstdint>

namespace mapi_os {

enum OpenFlags : unsigned {
  kRead = 1,
  kWrite = 2,      // read and write
  kCreate = 4,     // create when missing
  kExclusive = 8,  // with kCreate: fail when the file exists
};

// Whether the system's file names ignore case (12.MSG and 12.msg are one file on Windows).
#if defined(_WIN32)
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// Path syntax.  On Windows a backslash separates folders as well as a slash, and a drive
// letter ("C:") begins a path; elsewhere only the slash means anything.
#if defined(_WIN32)
inline constexpr bool kDrivePaths = true;
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr bool kDrivePaths = false;
inline constexpr char kPathSeparator = '/';
#endif

[[nodiscard]] constexpr bool isPathSeparator(char c) { return c == '/' || (kDrivePaths && c == '\\'); }

// How much of the path is its root, which no folder is made of and no trim shortens: "/" (or
// "\" on Windows), "C:" and "C:\"; 0 for a relative path.
[[nodiscard]] constexpr std::size_t rootLength(const char* path) {
  std::size_t n = 0;
  if (kDrivePaths && path[0] != '\0' && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    n = 2;
  }
  if (isPathSeparator(path[n])) ++n;
  return n;
}

enum class Error { none, noEntry, exists, access, noSpace, busy, other };

// The reason of the last failed call of this layer (per process; the library is single-threaded).
[[nodiscard]] Error lastError();

[[nodiscard]] int openFile(const char* path, unsigned flags);  // descriptor, or -1
bool closeFile(int fd);
// Bytes read (short at end of file), or -1 on error.
[[nodiscard]] std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length);
// All bytes written, or false (a short write is an error).
[[nodiscard]] bool writeAt(int fd, std::uint64_t offset, const void* buffer, std::size_t length);
[[nodiscard]] std::int64_t fileSize(int fd);  // -1 on error
[[nodiscard]] bool truncateFile(int fd, std::uint64_t size);
// Makes the file's bytes and its size durable (its times may follow later).
[[nodiscard]] bool syncFile(int fd);
// Asks the system to start writing [offset, offset+length) of the file to the disk, without
// waiting: a later syncFile then finds most of it there.  Promises nothing (a sync still
// does); where the system has no such request it does nothing.
void startWriteback(int fd, std::uint64_t offset, std::uint64_t length);
// Sets disk space aside for the bytes [offset, offset+length) of a file without changing its
// size, so that writing them later cannot find the disk full.  notSupported where the
// filesystem cannot (the writes then find out for themselves); failed with lastError()
// noSpace when the space is not there, a file-size limit included.
enum class Reservation { made, notSupported, failed };
[[nodiscard]] Reservation reserveSpace(int fd, std::uint64_t offset, std::uint64_t length);

// A sync of a whole filesystem, for many new files at once.  The handle is taken on a folder
// before the files it is to vouch for are written; syncFileSystem then makes every file of
// that filesystem durable, bytes and names, and fails on any write-back error since the handle
// was taken.  openFileSystemSync answers -1 where the system cannot promise that (no such
// call, or one that keeps write-back errors to itself): the caller syncs file by file then.
[[nodiscard]] int openFileSystemSync(const char* folder);
[[nodiscard]] bool syncFileSystem(int handle);
void closeFileSystemSync(int handle);
// Tells the change log that the file at path is durable (after syncFileSystem).  The change
// log is a test hook: nothing happens without the fault hooks.
void recordSynced(const char* path);

// Exclusive (write) lock of [offset, offset+length); waits at most timeoutMs, retrying.
[[nodiscard]] bool lockRegion(int fd, std::uint64_t offset, std::uint64_t length, int timeoutMs);
bool unlockRegion(int fd, std::uint64_t offset, std::uint64_t length);

[[nodiscard]] bool pathExists(const char* path);
// Whether the name itself exists, also as a symbolic link to nothing.
[[nodiscard]] bool entryExists(const char* path);
[[nodiscard]] bool isDirectory(const char* path);
// Whole seconds since the entry itself (not what a symbolic link leads to) was last written,
// by the wall clock; -1 when it cannot be learnt, 0 for a time in the future.
[[nodiscard]] std::int64_t secondsSinceWritten(const char* path);
[[nodiscard]] bool makeDirectories(const char* path);  // like mkdir -p; true when it exists
[[nodiscard]] bool removeFile(const char* path);
// Hands each entry's name (without "." and "..") to visit, which answers false to stop the
// listing; false when the directory cannot be read or visit stopped it.
using EntryVisitor = bool (*)(void* context, const char* name, std::size_t length);
[[nodiscard]] bool listDirectory(const char* path, EntryVisitor visit, void* context);
[[nodiscard]] bool renameFile(const char* from, const char* to);
// Gives the file `from` the second name `to` and never replaces: fails with Error::exists when
// `to` exists.  Filesystems without hard links fail with another error on POSIX; on Windows
// the name moves there instead (`from` is gone afterwards).
[[nodiscard]] bool linkFile(const char* from, const char* to);
// Moves the file `from` to the name `to` and never replaces: fails with Error::exists when `to`
// exists.  Where the filesystem has no such rename it links the new name and removes the old
// one (a crash between them leaves both); filesystems without hard links fail with another
// error then.
[[nodiscard]] bool moveFileNoReplace(const char* from, const char* to);
// Makes the names created, renamed or removed in a directory durable.
[[nodiscard]] bool syncDirectory(const char* path);
[[nodiscard]] unsigned long processId();
// Microseconds of a clock that only moves forward (its start is arbitrary).
[[nodiscard]] std::uint64_t monotonicMicros();
// Sleeps about this long.
void pauseMicros(unsigned micros);
// Writes the bytes to the standard error handle as they are, unbuffered and uncounted by the
// fault plan: for the last words of a process that stops on a failed check.
void writeStandardError(const char* text, std::size_t length);

// Writes done by writeAt since the start (or since the last setFaultPlan).
[[nodiscard]] std::uint64_t writesSoFar();
// The batch size a test asks for (QUARIX_MSGAPI_BATCH_BYTES), 0 for the library's own; always
// 0 without the fault hooks.
[[nodiscard]] std::uint64_t batchBytesOverride();
// The least pause of a caller, in microseconds, that ends a small batch: `standard`, 0 when a
// test's fault plan makes every return of the caller count as one (a slow machine), or never
// as for batchMicros.
[[nodiscard]] std::uint64_t batchIdleMicros(std::uint64_t standard);
// The age or pause in microseconds after which a batch ends: `standard`, or never when a
// test's fault plan has batches end by their size and their caller alone, so that a run
// makes the same writes however fast the machine is.
[[nodiscard]] std::uint64_t batchMicros(std::uint64_t standard);
// Pauses spent waiting for another program's lock on byte 0 during a transfer since the start
// (or since the last setFaultPlan); always 0 on POSIX, whose locks do not stop transfers.
[[nodiscard]] std::uint64_t lockRetriesSoFar();

#if QUARIX_FAULT_HOOKS
// A plan set from code overrides the environment's and restarts the counts.
struct FaultPlan {
  std::uint64_t failWriteAt = 0;  // 0 = never
  std::uint64_t failSyncAt = 0;
  std::uint64_t failSeekAt = 0;
  std::uint64_t failReserveAt = 0;
  bool failAlways = false;        // from the Nth call on, not only the Nth
  std::uint64_t killAtWrite = 0;
  bool killTorn = false;
  std::uint64_t lockViolationAtRead = 0;  // Windows only; failAlways applies
  bool everyPauseEndsBatch = false;       // batchIdleMicros answers 0
  bool batchesIgnoreTime = false;         // batchMicros and batchIdleMicros answer never
};
void setFaultPlan(const FaultPlan& plan);
#endif

}  // namespace mapi_os

#endif
