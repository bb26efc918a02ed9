// squish_pod_array.h: a growable array of plain records whose memory comes from the MINF
// routines; growth answers false instead of throwing when memory runs out.
#ifndef QUARIX_MSGAPI_SQUISH_POD_ARRAY_H
#define QUARIX_MSGAPI_SQUISH_POD_ARRAY_H

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "library_memory.h"

namespace squish {

// Keeps size_ live records at the front of a byte buffer whose own size gives the capacity. push
// and resize go through reserve first and change size_ only once it succeeds, so a false answer
// leaves the count as it was. erase and clear lower the count but keep the memory.
template <class T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>, "records are moved with memcpy and realloc");

 public:
  PodArray() = default;
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;
  PodArray(PodArray&& other) noexcept : buffer_(static_cast<mapi_mem::Buffer&&>(other.buffer_)), size_(other.size_) {
    other.size_ = 0;
  }
  PodArray& operator=(PodArray&& other) noexcept {
    // Without this test, self-assignment would end with the count at 0.
    if (this != &other) {
      buffer_ = static_cast<mapi_mem::Buffer&&>(other.buffer_);
      size_ = other.size_;
      other.size_ = 0;
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return reinterpret_cast<T*>(buffer_.data()); }
  const T* data() const { return reinterpret_cast<const T*>(buffer_.data()); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& back() { return data()[size_ - 1]; }

  // Room doubles from at least 16 records: with 16 held, a count of 100 asks for 128. Growth may
  // move the records, so earlier pointers and references into them can go stale.
  [[nodiscard]] bool reserve(std::size_t count) {
    if (count * sizeof(T) <= buffer_.size()) return true;
    std::size_t want = buffer_.size() / sizeof(T);
    if (want < 16) want = 16;
    while (want < count) want *= 2;
    return buffer_.resize(want * sizeof(T));
  }
  [[nodiscard]] bool resize(std::size_t count) {
    if (!reserve(count)) return false;
    // Slots past size_ may still hold records left by clear or a shrink.
    if (count > size_) std::memset(static_cast<void*>(data() + size_), 0, (count - size_) * sizeof(T));
    size_ = count;
    return true;
  }
  [[nodiscard]] bool push(const T& value) {
    if (!reserve(size_ + 1)) return false;
    data()[size_++] = value;
    return true;
  }
  // Order is kept: erasing index 1 of 4 shifts two records down.
  void erase(std::size_t i) {
    if (i >= size_) return;
    std::memmove(static_cast<void*>(data() + i), data() + i + 1, (size_ - i - 1) * sizeof(T));
    --size_;
  }
  void clear() { size_ = 0; }
  void swap(PodArray& other) noexcept {
    PodArray tmp(static_cast<PodArray&&>(*this));
    *this = static_cast<PodArray&&>(other);
    other = static_cast<PodArray&&>(tmp);
  }

 private:
  mapi_mem::Buffer buffer_;
  std::size_t size_ = 0;
};

}  // namespace squish

#endif
