// platform_lock.h: holding a Squish base's write lock from outside the library, and the mode
// of standard output: the operating-system services quarix-msg uses beyond standard C++.
#ifndef QUARIX_TOOLS_PLATFORM_LOCK_H
#define QUARIX_TOOLS_PLATFORM_LOCK_H

#include <string>

namespace quarix::msg_tool {

// The lock every Squish writer takes: an exclusive record lock on byte 0, length 1, of the
// .sqd.  While quarix-msg holds it, the library takes the base for one with a writer at work
// and only reads it: it neither repairs it at open nor lets anyone else change it, so what a
// walk sees is the base as it was found.  Released on destruction.
class BaseLockHold {
 public:
  enum class Outcome { held, busy, unavailable };

  BaseLockHold() = default;
  ~BaseLockHold();
  BaseLockHold(const BaseLockHold&) = delete;
  BaseLockHold& operator=(const BaseLockHold&) = delete;

  // Takes the lock on dataPath, retrying for up to timeoutMs while another program holds it
  // (busy).  unavailable: the file does not open for writing, or this system's locks cannot
  // exclude the library inside the same process.
  [[nodiscard]] Outcome take(const std::string& dataPath, int timeoutMs);
  void release();

 private:
  int fd_ = -1;
};

// Standard output takes the bytes as they are written: on Windows the C library would make
// every line feed CR LF, so the JSON and the text would differ from the POSIX build's.
void useBinaryStandardOutput();

}  // namespace quarix::msg_tool

#endif
