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
  if (length > kWindow / 2) return mapi_os::readAt(fd, offset, out, length);
  if (buffer_.size() < kWindow && !buffer_.resize(kWindow)) {
    length_ = 0;
    return mapi_os::readAt(fd, offset, out, length);  // no memory for it: read directly
  }
  length_ = 0;
  std::int64_t got = mapi_os::readAt(fd, offset, buffer_.data(), kWindow);
  if (got < 0) return got;
  start_ = offset;
  length_ = static_cast<std::size_t>(got);
  std::size_t n = length < length_ ? length : length_;
  std::memcpy(out, buffer_.data(), n);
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
