// platform_lock_win32.cpp: the Squish lock byte held with LockFileEx, and binary standard
// output (Windows).
#include "tools/quarix_msg/platform_lock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

namespace quarix::msg_tool {

namespace {

// Kernel handles are 32-bit values, so the slot keeps the one handle this object holds.
HANDLE asHandle(int slot) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(slot)); }

bool widePath(const std::string& path, std::wstring& out) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, out.data(), n) != n) return false;
  out.resize(static_cast<std::size_t>(n - 1));
  return true;
}

}  // namespace

BaseLockHold::~BaseLockHold() { release(); }

// Windows locks belong to the handle: they exclude the library's own handle inside this
// process as well, and the library closing its handle does not drop ours.
BaseLockHold::Outcome BaseLockHold::take(const std::string& dataPath, int timeoutMs) {
  release();
  std::wstring wide;
  if (!widePath(dataPath, wide)) return Outcome::unavailable;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Outcome::unavailable;
  fd_ = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    OVERLAPPED ov{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
      return Outcome::held;
    }
    const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
    if (!busy || GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs)) {
      release();
      return busy ? Outcome::busy : Outcome::unavailable;
    }
    Sleep(20);
  }
}

void BaseLockHold::release() {
  if (fd_ < 0) return;
  (void)CloseHandle(asHandle(fd_));  // closing the handle lets the lock go; nothing was written
  fd_ = -1;
}

void useBinaryStandardOutput() {
  (void)std::fflush(stdout);
  (void)_setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace quarix::msg_tool
