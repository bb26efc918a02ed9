// squish_read_cache.cpp: the read-ahead window over the .sqd.
#include "squish_read_cache.h"

#include <cstring>

#include "platform_file.h"

namespace squish {

std::int64_t SquishReadCache::read(int fd, std::uint64_t offset, void* out, std::size_t length) {
  if (length == 0) return 0;
  if (length_ > 0 && offset >= start_ && offset - start_ + length <= length_) {
    std::memcpy(out, buffer_.data() + (offset - start_), length);
    return static_cast<std::int64_t>(length);
  }
  // Large reads (long texts) go past the window: they would only push out what a walk
  // comes back to.
  if (length > kWindow / 4) return mapi_os::readAt(fd, offset, out, length);
  if (buffer_.size() < kWindow && !buffer_.resize(kWindow)) {
    length_ = 0;
    return mapi_os::readAt(fd, offset, out, length);  // no memory for it: read directly
  }
  length_ = 0;
  std::uint64_t from = 0;
  std::size_t size = 0;
  place(offset, length, from, size);
  std::int64_t got = mapi_os::readAt(fd, from, buffer_.data(), size);
  if (got < 0) return got;
  ++fills_;
  bytesFilled_ += size;
  start_ = from;
  length_ = static_cast<std::size_t>(got);
  lastStart_ = from;
  lastEnd_ = from + size;
  if (length_ <= offset - from) return 0;  // the range starts at or past the end of the file
  std::size_t avail = length_ - static_cast<std::size_t>(offset - from);
  std::size_t n = length < avail ? length : avail;
  std::memcpy(out, buffer_.data() + (offset - from), n);
  return static_cast<std::int64_t>(n);
}

void SquishReadCache::place(std::uint64_t offset, std::size_t length, std::uint64_t& from,
                            std::size_t& size) const {
  constexpr std::uint64_t kPage = 4096;
  const std::uint64_t end = offset + length;
  const bool first = lastEnd_ == 0;
  if (!first && offset < lastStart_ && offset + kWindow >= lastStart_) {
    // Backwards from the last window: this one ends a little past the range, so that a walk
    // towards the start of the file finds the frames before it here.
    const std::uint64_t until = end + kLookBehind;
    from = until > kWindow ? (until - kWindow) & ~(kPage - 1) : 0;
    size = kWindow;
  } else if (first || (offset >= lastStart_ && offset < lastEnd_ + kJumpGap)) {
    // Forwards, a little before the range: a walk that moves on still finds the frame before
    // in the window.
    from = (offset > kLookBehind ? offset - kLookBehind : 0) & ~(kPage - 1);
    size = kWindow;
  } else {
    // A jump: the pages that hold the range, and a few more.
    from = offset & ~(kPage - 1);
    const std::uint64_t pages = (end - from + kPage - 1) & ~(kPage - 1);
    size = static_cast<std::size_t>(pages > kJumpWindow ? pages : kJumpWindow);
  }
  // Whichever way, the range lies wholly in the window (length <= kWindow / 4).
}

void SquishReadCache::wrote(std::uint64_t offset, const void* bytes, std::size_t length) {
  if (length_ == 0 || length == 0) return;
  std::uint64_t end = offset + length, windowEnd = start_ + length_;
  if (end <= start_ || offset >= windowEnd) return;
  std::uint64_t from = offset > start_ ? offset : start_;
  std::uint64_t to = end < windowEnd ? end : windowEnd;
  std::memcpy(buffer_.data() + (from - start_), static_cast<const unsigned char*>(bytes) + (from - offset),
              static_cast<std::size_t>(to - from));
}

void SquishReadCache::release() {
  length_ = 0;
  (void)buffer_.resize(0);  // shrinking to nothing only releases
}

}  // namespace squish
