// squish_read_cache.h: a read-ahead window over the .sqd for walks under the lock.
//
// A walk reads frames that mostly lie one after another in the file, and a kill re-reads the
// headers of the frames around the one it unlinks.  The window serves those reads from one
// large read of the file instead of one system call each: a walk advances it over the file a
// megabyte at a time.  It is only trusted while this process holds the lock (the owner drops
// it whenever the lock is taken or let go) and it is kept coherent with this process's own
// writes, which are patched into it.  Without memory it simply reads the file directly.
#ifndef QUARIX_MSGAPI_SQUISH_READ_CACHE_H
#define QUARIX_MSGAPI_SQUISH_READ_CACHE_H

#include <cstddef>
#include <cstdint>

#include "library_memory.h"

namespace squish {

class SquishReadCache {
 public:
  static constexpr std::size_t kWindow = 1024 * 1024;
  // A window read for a range it did not hold starts this far before the range: the kill
  // of the first frame of a window reads the frame before it.
  static constexpr std::size_t kLookBehind = 64 * 1024;
  // A range this far or more past the window's end, or before its start by more than a
  // window, is a jump (a walk along the free chain, a header far from the walk): the window
  // then takes only the pages around it, at least kJumpWindow bytes.  A walk that goes on
  // from there misses again next to the small window's end and gets a whole window.
  static constexpr std::size_t kJumpGap = 64 * 1024;
  static constexpr std::size_t kJumpWindow = 16 * 1024;

  // Like mapi_os::readAt: bytes read (short at the end of the file), or -1.  A range that is
  // not wholly in the window is read into a new window around offset, in one read, so that
  // the bytes of one call always come from one read of the file: one that goes on forwards
  // from the window's end, one that ends where a walk backwards goes on, or a small one for
  // a jump.  A range that reaches past the end of the file as the window found it is read
  // again: the file may have grown.
  [[nodiscard]] std::int64_t read(int fd, std::uint64_t offset, void* out, std::size_t length);
  // The range where it stands in the window, or null when the window does not hold all of
  // it (nothing is read then).  Valid until the next read, wrote, drop or release.
  [[nodiscard]] const unsigned char* peek(std::uint64_t offset, std::size_t length) const {
    if (length_ == 0 || offset < start_ || offset - start_ + length > length_) return nullptr;
    return buffer_.data() + (offset - start_);
  }
  // The bytes of a successful write of this process: the overlapping part of the window
  // takes them.
  void wrote(std::uint64_t offset, const void* bytes, std::size_t length);
  void drop() {  // a new walk, too: the next window is placed as the first one is
    length_ = 0;
    lastStart_ = lastEnd_ = 0;
  }
  void release();
  // How many times the file was read into the window, and how many bytes were asked for
  // (for tests of the walk's reads).
  [[nodiscard]] std::uint64_t fills() const { return fills_; }
  [[nodiscard]] std::uint64_t bytesFilled() const { return bytesFilled_; }

 private:
  mapi_mem::Buffer buffer_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;  // valid bytes from start_
  std::uint64_t fills_ = 0;
  std::uint64_t bytesFilled_ = 0;
  // Where the last window was: where the next read lies from it tells a walk from a jump.
  std::uint64_t lastStart_ = 0, lastEnd_ = 0;

  // Where a new window for [offset, offset + length) starts, and how long it is.
  void place(std::uint64_t offset, std::size_t length, std::uint64_t& from, std::size_t& size) const;
};

}  // namespace squish

#endif
