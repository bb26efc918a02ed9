// platform_io_win32.cpp: Win32 file services for the core streams, with the fault plan.
//
// The streams know small integer handles, as on POSIX: 0, 1 and 2 are the standard handles of
// the process, every file opened here gets the next free slot of a table of HANDLEs.  Files are
// opened with read, write and delete sharing, so nothing is denied to the tosser or an editor
// that has the same file open.  Paths are the bytes of the configuration in the ANSI code page.
// lastError() answers the system's GetLastError code.
#include "core/platform_io.h"
#include "core/io_fault_plan.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace quarix {

namespace core_io {
namespace {

int g_lastError = 0;

int fail(DWORD e) {
  g_lastError = static_cast<int>(e);
  return -1;
}

#if QUARIX_FAULT_HOOKS
// Stops the process before the planned write; true when the plan fails this write.
bool writeFaultDue(std::uint64_t count) {
  if (fault::stopDue(count)) TerminateProcess(GetCurrentProcess(), 137);
  return fault::failDue(count);
}
#else
// Without the hooks nothing in the environment changes what a write does.
constexpr bool writeFaultDue(std::uint64_t) { return false; }
#endif

// Nothing here takes memory from the heap: the run's allocations all go through the core heap
// routines, and a path or a handle must never be what an allocation failure takes away.
constexpr int kMaxHandles = 256;       // far more files than a run has open at once
constexpr int kMaxPathChars = 4096;    // UTF-16 units of a path, its terminator included

// Slots 0-2 stand for the standard handles and are never stored; a null slot is free.
struct Slot {
  HANDLE handle = nullptr;
  bool append = false;  // opened with kAppend: each write goes to the end of the file
};
Slot g_slots[kMaxHandles];

Slot* slotOf(int handle) {
  if (handle <= 2 || handle >= kMaxHandles || !g_slots[handle].handle) return nullptr;
  return &g_slots[handle];
}

HANDLE handleOf(int handle) {
  if (handle >= 0 && handle <= 2) {
    static const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return GetStdHandle(which[handle]);
  }
  const Slot* slot = slotOf(handle);
  return slot ? slot->handle : INVALID_HANDLE_VALUE;
}

int remember(HANDLE h, bool append) {
  for (int i = 3; i < kMaxHandles; ++i) {
    if (!g_slots[i].handle) {
      g_slots[i].handle = h;
      g_slots[i].append = append;
      return i;
    }
  }
  return -1;
}

// The configuration's bytes are text of the ANSI code page; the wide API takes UTF-16.
struct WidePath {
  wchar_t text[kMaxPathChars];
};

bool widePath(const char* path, WidePath& out) {
  if (!path) return false;
  return MultiByteToWideChar(CP_ACP, 0, path, -1, out.text, kMaxPathChars) > 0;
}

}  // namespace

int lastError() { return g_lastError; }

int openFile(const char* path, unsigned mode) {
  WidePath wide;
  if (!widePath(path, wide)) return fail(ERROR_INVALID_NAME);
  DWORD access = GENERIC_READ | ((mode & kReadWrite) ? GENERIC_WRITE : 0);
  DWORD disposition = (mode & kCreate) ? OPEN_ALWAYS : OPEN_EXISTING;
  SECURITY_ATTRIBUTES noInherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  HANDLE h = CreateFileW(wide.text, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &noInherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device or pipe under a file's name is no text file
    CloseHandle(h);
    return fail(ERROR_INVALID_NAME);
  }
  const int slot = remember(h, (mode & kReadWrite) && (mode & kAppend));
  if (slot < 0) {
    CloseHandle(h);
    return fail(ERROR_TOO_MANY_OPEN_FILES);
  }
  return slot;
}

std::int64_t readFile(int handle, void* buffer, std::size_t length) {
  HANDLE h = handleOf(handle);
  if (h == INVALID_HANDLE_VALUE || !h) return fail(ERROR_INVALID_HANDLE);
  DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
  DWORD got = 0;
  if (!ReadFile(h, buffer, chunk, &got, nullptr)) {
    DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;  // the writer went: the end
    return fail(e);
  }
  return static_cast<std::int64_t>(got);
}

std::int64_t writeFile(int handle, const void* buffer, std::size_t length) {
  if (handle > 2 && writeFaultDue(fault::countWrite())) return fail(ERROR_DISK_FULL);
  HANDLE h = handleOf(handle);
  if (h == INVALID_HANDLE_VALUE || !h) return fail(ERROR_INVALID_HANDLE);
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    std::size_t left = length - done;
    DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD wrote = 0;
    // An appending handle writes at the end of the file as it is now (the offset 0xFFFFFFFF,
    // 0xFFFFFFFF means that, as FILE_APPEND_DATA would, while the handle may still cut the
    // file back); the file pointer then stands after the bytes written.
    const Slot* slot = slotOf(handle);
    const bool atEnd = slot && slot->append;
    OVERLAPPED end{};
    end.Offset = 0xFFFFFFFFu;
    end.OffsetHigh = 0xFFFFFFFFu;
    if (!WriteFile(h, p + done, chunk, &wrote, atEnd ? &end : nullptr)) {
      if (done == 0) return fail(GetLastError());
      g_lastError = static_cast<int>(GetLastError());
      break;
    }
    if (wrote == 0) {
      g_lastError = ERROR_DISK_FULL;
      break;
    }
    done += wrote;
    if (atEnd && done < length) {  // the rest would land after another program's bytes
      g_lastError = ERROR_DISK_FULL;
      break;
    }
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t seekFile(int handle, std::int64_t offset, int origin) {
  HANDLE h = handleOf(handle);
  if (h == INVALID_HANDLE_VALUE || !h) return fail(ERROR_INVALID_HANDLE);
  DWORD method = origin == kFromCurrent ? FILE_CURRENT : origin == kFromEnd ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER at;
  if (!SetFilePointerEx(h, distance, &at, method)) return fail(GetLastError());
  return static_cast<std::int64_t>(at.QuadPart);
}

bool isTerminal(int handle) {
  HANDLE h = handleOf(handle);
  if (h == INVALID_HANDLE_VALUE || !h) return false;
  DWORD consoleMode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &consoleMode) != 0;
}

int closeFile(int handle) {
  if (handle >= 0 && handle <= 2) return 0;  // the process's own handles stay open
  HANDLE h = handleOf(handle);
  if (h == INVALID_HANDLE_VALUE || !h) return fail(ERROR_INVALID_HANDLE);
  g_slots[handle].handle = nullptr;
  g_slots[handle].append = false;
  if (!CloseHandle(h)) return fail(GetLastError());
  return 0;
}

int truncateFile(int handle, std::int64_t size) {
  HANDLE h = handleOf(handle);
  if (h == INVALID_HANDLE_VALUE || !h) return fail(ERROR_INVALID_HANDLE);
  // SetEndOfFile cuts at the file pointer; the stream's own position is put back afterwards.
  LARGE_INTEGER zero{};
  LARGE_INTEGER was;
  if (!SetFilePointerEx(h, zero, &was, FILE_CURRENT)) return fail(GetLastError());
  LARGE_INTEGER at;
  at.QuadPart = size;
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    DWORD e = GetLastError();
    (void)SetFilePointerEx(h, was, nullptr, FILE_BEGIN);
    return fail(e);
  }
  (void)SetFilePointerEx(h, was, nullptr, FILE_BEGIN);
  return 0;
}

// Windows has no file-size limit that ends a process: a write past what the volume takes fails.
void failWritesPastFileSizeLimit() {}

bool fileIdentity(int handle, FileIdentity& identity) {
  HANDLE h = handleOf(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !h || !GetFileInformationByHandle(h, &info)) {
    fail(GetLastError());
    return false;
  }
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool pathIdentity(const char* path, FileIdentity& identity) {
  WidePath wide;
  if (!widePath(path, wide)) {
    fail(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // Read access is not needed to ask for the identity; a folder opens with backup semantics.
  HANDLE h = CreateFileW(wide.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    fail(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  if (!ok) fail(GetLastError());
  CloseHandle(h);
  if (!ok) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace core_io

}  // namespace quarix
