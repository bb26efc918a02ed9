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
  // Page-aligned, a little before the range: a walk that moves on still finds the frame
  // before in the window, and the range always lies wholly in it (length <= kWindow / 4).
  std::uint64_t from = offset > kLookBehind ? offset - kLookBehind : 0;
  from &= ~static_cast<std::uint64_t>(4095);
  std::int64_t got = mapi_os::readAt(fd, from, buffer_.data(), kWindow);
  if (got < 0) return got;
  ++fills_;
  start_ = from;
  length_ = static_cast<std::size_t>(got);
  if (length_ <= offset - from) return 0;  // the range starts at or past the end of the file
  std::size_t avail = length_ - static_cast<std::size_t>(offset - from);
  std::size_t n = length < avail ? length : avail;
  std::memcpy(out, buffer_.data() + (offset - from), n);
  return static_cast<std::int64_t>(n);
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
