// library_memory.h: every allocation of the library goes through the routines handed to MsgOpenApi,
// so that a caller (or a test) can watch them or make them fail.
#ifndef QUARIX_MSGAPI_MEMORY_H
#define QUARIX_MSGAPI_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace mapi_mem {

[[nodiscard]] void* allocate(std::size_t size);  // null when out of memory
void release(void* ptr);
[[nodiscard]] void* reallocate(void* ptr, std::size_t size);  // null keeps ptr valid

// The def_zone of MsgOpenApi: the zone assumed for *.MSG addresses without a usable INTL.
[[nodiscard]] std::uint16_t defaultZone();

// An owned byte buffer from the routines above; empty on failed allocation.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t size) { (void)resize(size); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      release(data_);
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  ~Buffer() { release(data_); }

  // Grows or shrinks to size bytes; false (and unchanged) when memory runs out.
  [[nodiscard]] bool resize(std::size_t size) {
    if (size == 0) {
      release(data_);
      data_ = nullptr;
      size_ = 0;
      return true;
    }
    void* p = data_ ? reallocate(data_, size) : allocate(size);
    if (!p) return false;
    data_ = static_cast<unsigned char*>(p);
    size_ = size;
    return true;
  }
  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace mapi_mem

#endif
