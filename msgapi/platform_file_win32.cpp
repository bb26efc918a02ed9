// platform_file_win32.cpp: Win32 implementation of the message-base library's OS layer.
//
// Descriptors are small integers into a table of HANDLEs, so the rest of the library is the
// same on every platform.  Files are opened with read, write and delete sharing: nothing is
// denied to a tosser or editor that has the same base open, as on the classic platforms.
// Paths are the caller's bytes in the ANSI code page (CP_ACP), converted to UTF-16 for the wide
// API; names read back from a directory are converted the other way.
//
// Locks are LockFileEx byte-range locks, which Windows enforces: while another handle holds
// the lock byte, our read or write of it fails with ERROR_LOCK_VIOLATION.  Such a transfer is
// retried for as long as the library waits for the lock itself.  The lock is held through the
// same handle that does the library's I/O, so a writer is never refused its own byte.
#include "platform_file.h"
#include "fault_plan.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace mapi_os {
namespace {

// As long as the Squish driver waits for the lock byte (SquishBase::kLockTimeoutMs).
constexpr ULONGLONG kLockedTransferWaitMs = 5000;
// A transfer that met another program's lock tries again after about a millisecond.
constexpr DWORD kRetryPauseMs = 1;

Error g_lastError = Error::none;

Error fromWin32(DWORD e) {
  switch (e) {
    case ERROR_SUCCESS: return Error::none;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: case ERROR_DIRECTORY:
      return Error::noEntry;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return Error::exists;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return Error::access;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return Error::noSpace;
    case ERROR_LOCK_VIOLATION: case ERROR_SHARING_VIOLATION: return Error::busy;
    default: return Error::other;
  }
}

bool fail(DWORD e) {
  g_lastError = fromWin32(e);
  return false;
}

bool failWith(Error e) {
  g_lastError = e;
  return false;
}

#if QUARIX_FAULT_HOOKS
using fault::plan;

// Stops the process before the planned write, after writing half of it when the plan asks
// for a torn write.
void killIfDue(HANDLE h, std::uint64_t offset, const void* buffer, std::size_t length, std::uint64_t count);
#else
// Without the hooks nothing in the environment changes what the library does.
void killIfDue(HANDLE, std::uint64_t, const void*, std::size_t, std::uint64_t) {}
#endif

// Nothing here takes memory from the heap (the library's memory is its caller's, through the
// MINF routines): the handles and the UTF-16 paths live in fixed tables and buffers.
constexpr int kMaxHandles = 512;      // far more files than the library has open at once
constexpr int kMaxPathChars = 4096;   // UTF-16 units of a path, its terminator included
constexpr int kMaxNameBytes = 1024;   // a listed name in the ANSI code page (260 characters)

HANDLE g_handles[kMaxHandles];

HANDLE handleOf(int fd) {
  if (fd < 0 || fd >= kMaxHandles) return nullptr;
  return g_handles[fd];
}

int remember(HANDLE h) {
  for (int i = 0; i < kMaxHandles; ++i) {
    if (!g_handles[i]) {
      g_handles[i] = h;
      return i;
    }
  }
  return -1;
}

struct WidePath {
  wchar_t text[kMaxPathChars];
};

bool widePath(const char* path, WidePath& out) {
  if (!path) return false;
  return MultiByteToWideChar(CP_ACP, 0, path, -1, out.text, kMaxPathChars) > 0;
}

// A name the ANSI code page cannot spell exactly is left out: it could not be opened again.
bool narrowName(const wchar_t* name, char (&out)[kMaxNameBytes], std::size_t& length) {
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, out, kMaxNameBytes, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  length = static_cast<std::size_t>(n - 1);
  return true;
}

DWORD attributesOf(const char* path) {
  WidePath wide;
  if (!widePath(path, wide)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(wide.text);
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

#if QUARIX_FAULT_HOOKS
void killIfDue(HANDLE h, std::uint64_t offset, const void* buffer, std::size_t length, std::uint64_t count) {
  if (plan().killAtWrite == 0 || count != plan().killAtWrite) return;
  if (plan().killTorn && length > 1 && h) {
    OVERLAPPED ov = at(offset);
    DWORD ignored = 0;
    (void)WriteFile(h, buffer, static_cast<DWORD>(length / 2), &ignored, &ov);
  }
  TerminateProcess(GetCurrentProcess(), 137);
}
#endif

DWORD chunkOf(std::size_t left) { return left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left); }

// Waits out another program's lock on the byte a transfer covers; false when the wait is over.
bool waitAgain(ULONGLONG start) {
  if (GetTickCount64() - start >= kLockedTransferWaitMs) return false;
  fault::countLockRetry();
  Sleep(kRetryPauseMs);
  return true;
}

}  // namespace

Error lastError() { return g_lastError; }

int openFile(const char* path, unsigned flags) {
  WidePath wide;
  if (!widePath(path, wide)) {
    fail(ERROR_INVALID_NAME);
    return -1;
  }
  DWORD access = GENERIC_READ | ((flags & kWrite) ? GENERIC_WRITE : 0);
  DWORD disposition = OPEN_EXISTING;
  if (flags & kCreate) disposition = (flags & kExclusive) ? CREATE_NEW : OPEN_ALWAYS;
  SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  HANDLE h = CreateFileW(wide.text, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &noInherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A directory under a message name is refused with "access denied"; it is no message file.
    DWORD attributes = GetFileAttributesW(wide.text);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      failWith(Error::other);
    } else {
      fail(e);
    }
    return -1;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device or pipe is no message file
    CloseHandle(h);
    failWith(Error::other);
    return -1;
  }
  const int fd = remember(h);
  if (fd < 0) {
    CloseHandle(h);
    fail(ERROR_TOO_MANY_OPEN_FILES);
  }
  return fd;
}

bool closeFile(int fd) {
  HANDLE h = handleOf(fd);
  if (!h) return false;
  g_handles[fd] = nullptr;
  return CloseHandle(h) != 0;
}

std::int64_t readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  if (fault::seekDue()) {
    failWith(Error::other);
    return -1;
  }
  HANDLE h = handleOf(fd);
  if (!h) {
    fail(ERROR_INVALID_HANDLE);
    return -1;
  }
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  const ULONGLONG start = GetTickCount64();
  while (done < length) {
    const bool overLockByte = offset + done == 0;
    OVERLAPPED ov = at(offset + done);
    DWORD got = 0;
    BOOL ok;
    DWORD e = ERROR_SUCCESS;
    if (overLockByte && fault::lockViolationDue()) {
      ok = FALSE;
      e = ERROR_LOCK_VIOLATION;
    } else {
      ok = ReadFile(h, p + done, chunkOf(length - done), &got, &ov);
      if (!ok) e = GetLastError();
    }
    if (!ok) {
      if (e == ERROR_HANDLE_EOF) break;
      if (e == ERROR_LOCK_VIOLATION && waitAgain(start)) continue;
      fail(e);
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool writeAt(int fd, std::uint64_t offset, const void* buffer, std::size_t length) {
  HANDLE h = handleOf(fd);
  std::uint64_t count = fault::countWrite();
  killIfDue(h, offset, buffer, length, count);
  if (fault::writeDue(count)) return fail(ERROR_DISK_FULL);
  if (fault::seekDue()) return failWith(Error::other);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  const ULONGLONG start = GetTickCount64();
  while (done < length) {
    OVERLAPPED ov = at(offset + done);
    DWORD wrote = 0;
    if (!WriteFile(h, p + done, chunkOf(length - done), &wrote, &ov)) {
      DWORD e = GetLastError();
      if (e == ERROR_LOCK_VIOLATION && offset + done == 0 && waitAgain(start)) continue;
      return fail(e);
    }
    if (wrote == 0) return fail(ERROR_DISK_FULL);
    done += wrote;
  }
  return true;
}

std::int64_t fileSize(int fd) {
  HANDLE h = handleOf(fd);
  LARGE_INTEGER size;
  if (!h || !GetFileSizeEx(h, &size)) {
    fail(h ? GetLastError() : ERROR_INVALID_HANDLE);
    return -1;
  }
  return static_cast<std::int64_t>(size.QuadPart);
}

bool truncateFile(int fd, std::uint64_t size) {
  HANDLE h = handleOf(fd);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  // Every transfer names its offset, so moving the file pointer disturbs nothing.
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return fail(GetLastError());
  return true;
}

Reservation reserveSpace(int fd, std::uint64_t offset, std::uint64_t length) {
  if (fault::reserveDue()) {
    failWith(Error::noSpace);
    return Reservation::failed;
  }
  HANDLE h = handleOf(fd);
  if (!h) {
    fail(ERROR_INVALID_HANDLE);
    return Reservation::failed;
  }
  // The allocation size, unlike the end of file, is not what readers see; it is only ever
  // raised here, since one below the end of file would cut the file.
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    fail(GetLastError());
    return Reservation::failed;
  }
  const std::uint64_t want = offset + length;
  if (want <= static_cast<std::uint64_t>(size.QuadPart)) return Reservation::made;
  FILE_STANDARD_INFO standard;
  if (GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
      static_cast<std::uint64_t>(standard.AllocationSize.QuadPart) >= want) {
    return Reservation::made;
  }
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(want);
  if (SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation)) return Reservation::made;
  const DWORD e = GetLastError();
  // wine answers ERROR_CALL_NOT_IMPLEMENTED; some file systems and redirectors the others.
  if (e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_PARAMETER ||
      e == ERROR_CALL_NOT_IMPLEMENTED) {
    return Reservation::notSupported;
  }
  fail(e);
  return Reservation::failed;
}

bool syncFile(int fd) {
  if (fault::syncDue()) return failWith(Error::other);
  HANDLE h = handleOf(fd);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  return FlushFileBuffers(h) != 0 || fail(GetLastError());
}

void startWriteback(int, std::uint64_t, std::uint64_t) {
  // No request of the kind: the system writes back on its own, and FlushFileBuffers waits.
}

// No call syncs a whole volume for an ordinary program: the files are flushed one by one.
int openFileSystemSync(const char*) { return -1; }
bool syncFileSystem(int) { return failWith(Error::other); }
void closeFileSystemSync(int) {}
void recordSynced(const char*) {}

bool lockRegion(int fd, std::uint64_t offset, std::uint64_t length, int timeoutMs) {
  HANDLE h = handleOf(fd);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  const ULONGLONG start = GetTickCount64();
  constexpr unsigned kLockPollMinMicros = 20;
  constexpr unsigned kLockPollMaxMicros = 1000;  // Sleep(1), the shortest real sleep
  unsigned pause = kLockPollMinMicros;
  for (;;) {
    OVERLAPPED ov = at(offset);
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &ov)) {
      return true;
    }
    DWORD e = GetLastError();
    if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) return fail(e);
    if (GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs)) {
      return failWith(Error::busy);
    }
    // As on POSIX: short pauses first, so that a lock let go a moment later is taken at once.
    pauseMicros(pause);
    pause = pause * 2 > kLockPollMaxMicros ? kLockPollMaxMicros : pause * 2;
  }
}

bool unlockRegion(int fd, std::uint64_t offset, std::uint64_t length) {
  HANDLE h = handleOf(fd);
  if (!h) return fail(ERROR_INVALID_HANDLE);
  OVERLAPPED ov = at(offset);
  return UnlockFileEx(h, 0, static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &ov) != 0 ||
         fail(GetLastError());
}

bool pathExists(const char* path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

// A reparse point (a symbolic link) shows its own attributes, also when it leads nowhere.
bool entryExists(const char* path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES || pathExists(path); }

bool isDirectory(const char* path) {
  DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::int64_t secondsSinceWritten(const char* path) {
  WidePath wide;
  if (!widePath(path, wide)) {
    (void)fail(ERROR_INVALID_NAME);
    return -1;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.text, GetFileExInfoStandard, &data)) {
    (void)fail(GetLastError());
    return -1;
  }
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& t) {  // 100 ns units
    return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  };
  const std::uint64_t written = ticks(data.ftLastWriteTime), current = ticks(now);
  return current > written ? static_cast<std::int64_t>((current - written) / 10000000u) : 0;
}

bool makeDirectories(const char* path) {
  WidePath p;
  if (!widePath(path, p)) return fail(ERROR_INVALID_NAME);
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  std::size_t size = std::wcslen(p.text);
  while (size > 1 && separator(p.text[size - 1]) && !(size == 3 && p.text[1] == L':')) p.text[--size] = L'\0';
  if (size == 0) return true;
  DWORD a = GetFileAttributesW(p.text);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
  // Nothing is made of a drive ("C:", "C:\\") or of a share's "\\\\server\\share" prefix.
  std::size_t first = 1;
  if (size >= 2 && p.text[1] == L':') {
    first = (size >= 3 && separator(p.text[2])) ? 3 : 2;
  } else if (size >= 2 && separator(p.text[0]) && separator(p.text[1])) {
    std::size_t parts = 0;
    first = 2;
    while (first < size && parts < 2) {
      if (separator(p.text[first])) ++parts;
      ++first;
    }
  }
  for (std::size_t i = first; i <= size; ++i) {
    if (i != size && !separator(p.text[i])) continue;
    if (i == 0 || separator(p.text[i - 1])) continue;
    const wchar_t kept = p.text[i];
    p.text[i] = L'\0';  // the folders up to here
    const BOOL made = CreateDirectoryW(p.text, nullptr);
    const DWORD e = made ? ERROR_SUCCESS : GetLastError();
    p.text[i] = kept;
    if (!made && e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) return fail(e);
  }
  a = GetFileAttributesW(p.text);
  return (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) || fail(ERROR_PATH_NOT_FOUND);
}

bool removeFile(const char* path) {
  WidePath wide;
  if (!widePath(path, wide)) return fail(ERROR_INVALID_NAME);
  return DeleteFileW(wide.text) != 0 || fail(GetLastError());
}

bool renameFile(const char* from, const char* to) {
  WidePath a, b;
  if (!widePath(from, a) || !widePath(to, b)) return fail(ERROR_INVALID_NAME);
  return MoveFileExW(a.text, b.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
         fail(GetLastError());
}

bool linkFile(const char* from, const char* to) {
  WidePath a, b;
  if (!widePath(from, a) || !widePath(to, b)) return fail(ERROR_INVALID_NAME);
  if (CreateHardLinkW(b.text, a.text, nullptr)) return true;
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return fail(e);
  if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL) return fail(e);
  // No hard links on this volume (FAT): the name moves instead, which never replaces either.
  if (MoveFileExW(a.text, b.text, MOVEFILE_WRITE_THROUGH)) return true;
  return fail(GetLastError());
}

bool moveFileNoReplace(const char* from, const char* to) {
  WidePath a, b;
  if (!widePath(from, a) || !widePath(to, b)) return fail(ERROR_INVALID_NAME);
  return MoveFileExW(a.text, b.text, MOVEFILE_WRITE_THROUGH) != 0 || fail(GetLastError());
}

bool syncDirectory(const char* path) {
  if (fault::syncDue()) return failWith(Error::other);  // counted with the file syncs
  // Windows file systems journal their directories; a name created or moved is on disk once
  // the call returns.  The folder must still be there.
  return isDirectory(path) || fail(ERROR_PATH_NOT_FOUND);
}

unsigned long processId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

bool listDirectory(const char* path, EntryVisitor visit, void* context) {
  WidePath pattern;
  if (!widePath(path, pattern)) return fail(ERROR_INVALID_NAME);
  std::size_t size = std::wcslen(pattern.text);
  if (size + 3 > static_cast<std::size_t>(kMaxPathChars)) return fail(ERROR_FILENAME_EXCED_RANGE);
  const wchar_t last = size > 0 ? pattern.text[size - 1] : L'\0';
  if (size > 0 && last != L'\\' && last != L'/' && last != L':') pattern.text[size++] = L'\\';
  pattern.text[size++] = L'*';
  pattern.text[size] = L'\0';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.text, FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A folder without entries (not even "." on a drive's root).
    return e == ERROR_FILE_NOT_FOUND || fail(e);
  }
  bool complete = true;
  char name[kMaxNameBytes];
  std::size_t length = 0;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
    if (!narrowName(found.cFileName, name, length)) continue;
    if (!visit(context, name, length)) {
      complete = false;
      break;
    }
  } while (FindNextFileW(search, &found));
  DWORD e = complete ? GetLastError() : ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete && (e == ERROR_NO_MORE_FILES || fail(e));
}

std::uint64_t monotonicMicros() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
  const auto perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
  return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

void pauseMicros(unsigned micros) {
  // Sleep counts whole milliseconds; a shorter pause gives the rest of the time slice away,
  // which lets the holder of a lock run and is as short a wait as the system offers.
  if (micros >= 1000) {
    Sleep(micros / 1000);
  } else {
    Sleep(0);
  }
}

void writeStandardError(const char* text, std::size_t length) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == INVALID_HANDLE_VALUE || err == nullptr) return;
  while (length > 0) {
    DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length), done = 0;
    if (!WriteFile(err, text, chunk, &done, nullptr) || done == 0) return;  // nowhere left to say it
    text += done;
    length -= done;
  }
}

}  // namespace mapi_os
