// text_buffer.h: one block of message text in a single heap block with a movable gap.
#ifndef QUARIX_CORE_TEXT_BUFFER_H
#define QUARIX_CORE_TEXT_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "core/invariant.h"

namespace quarix {

// Layout of the block (capacity bytes):
//
//   [ text before the gap | gap (gapLength bytes) | text after the gap ]
//   0                     gapPosition              gapPosition + gapLength      capacity
//
// The logical text is the bytes before the gap followed by the bytes after it, so
// length() == capacity - gapLength. A logical position p lies at storage offset p when
// p < gapPosition, else at p + gapLength.
//
// Capacity rule: a need of n bytes gets grain * (n / grain + 1) bytes, the smallest multiple of
// the grain strictly above n, so there is always at least one spare byte. Growth rounds the
// same way, so a run of single-byte insertions reallocates once per grain at most.
//
// The block comes from the core allocation routines; when none can be had the buffer stays
// usable and empty (capacity 0), and every operation that needs room answers false or null.
//
// A buffer that is emptied and used again (reset) keeps its block when the block is large
// enough for the new capacity and not much larger, so the block may be larger than
// capacity(): a reader of message after message does not go back to the heap for each one.
// Nothing but the block's size differs from a new buffer.
class TextBuffer {
 public:
  static constexpr std::uint32_t kGrain = 1024;
  static constexpr std::uint16_t kModified = 0x0001;
  static constexpr std::uint16_t kOwnsStorage = 0x0002;

  // A block kept for reuse may be this much larger than the capacity it serves.
  static constexpr std::uint32_t kKeptSlack = 64 * 1024;

  explicit TextBuffer(std::uint32_t need);
  virtual ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // The capacity made for a need of n bytes; 0 when it would not fit in 32 bits.
  [[nodiscard]] static std::uint32_t capacityFor(std::uint32_t need);

  [[nodiscard]] std::uint32_t length() const { return capacity_ - gapLength_; }
  [[nodiscard]] std::uint32_t capacity() const { return capacity_; }
  [[nodiscard]] std::uint32_t gapPosition() const { return gapPosition_; }
  [[nodiscard]] std::uint32_t gapLength() const { return gapLength_; }
  [[nodiscard]] std::uint16_t flags() const { return flags_; }
  [[nodiscard]] bool modified() const { return (flags_ & kModified) != 0; }
  void clearModified() { flags_ = static_cast<std::uint16_t>(flags_ & ~kModified); }

  // The byte at a logical position; 0 at or beyond length().  Inline: the item walks of the
  // text kinds read every byte of a message's control information through it.
  [[nodiscard]] unsigned charAt(std::uint32_t position) const {
    if (position >= length()) return 0;
    const std::uint32_t offset = position < gapPosition_ ? position : position + gapLength_;
    return static_cast<unsigned char>(storage_[offset]);
  }

  // Moves the gap to a logical position; false beyond length().  (The gap position never lies
  // beyond length(), so a gap already in place needs no further test.)
  [[nodiscard]] bool moveGap(std::uint32_t position) {
    return position == gapPosition_ || moveGapElsewhere(position);
  }

  // Makes the gap at least need bytes long and moves it to position; false (buffer unchanged
  // apart from where its gap stands) when the block cannot grow.
  [[nodiscard]] bool ensureGap(std::uint32_t position, std::uint32_t need) {
    return (position == gapPosition_ && gapLength_ >= need) || moveOrGrowGap(position, need);
  }

  // Writable room for count bytes at a logical position: the gap itself. Null when the position
  // is beyond length(), count is 0 or the room cannot be had. The text changes only with
  // commitRegion.
  [[nodiscard]] char* openRegion(std::uint32_t position, std::uint32_t count);

  // Turns the first count bytes of the gap into text when position is the gap position.
  void commitRegion(std::uint32_t position, std::uint32_t count);

  // Inserts one byte and sets the modified flag; false beyond length() or when out of room.
  // Inline where the gap stands at the position with room in it (normalise ends every loaded
  // part with a NUL this way).
  [[nodiscard]] bool insertChar(std::uint32_t position, unsigned char byte) {
    if (position != gapPosition_ || gapLength_ == 0) return insertCharElsewhere(position, byte);
    storage_[gapPosition_] = static_cast<char>(byte);
    ++gapPosition_;
    --gapLength_;
    flags_ |= kModified;
    checkInvariant();
    return true;
  }

  // The whole text as one block, when the gap stands at its end (moveGap(length())); null
  // while the gap is anywhere else.  Valid until the buffer changes.
  [[nodiscard]] const char* contiguousText() const {
    return gapPosition_ == length() ? storage_ : nullptr;
  }

  static constexpr int kNoStop = -1;

  // Copies at most count bytes from a logical position, ending just after the first stop byte
  // when stop is not kNoStop; answers the number copied. The first destination byte is set
  // to 0 even when nothing is copied (count 0 still needs one writable byte); the copy itself
  // is not NUL-terminated. May move the gap to make the range contiguous.
  std::uint32_t copyOut(std::uint32_t position, char* destination, std::uint32_t count,
                        int stop = kNoStop);

  // Searches without moving the gap (the walks over a message's items read, they do not
  // reshape): the logical position of the first byte c in [from, end), end being at most
  // length(); end when there is none.
  [[nodiscard]] std::uint32_t findByte(unsigned char c, std::uint32_t from, std::uint32_t end) const;
  // Whether the n bytes from logical position `at` are those of bytes; false when they would
  // run beyond the text.
  [[nodiscard]] bool equalsAt(std::uint64_t at, const char* bytes, std::size_t n) const;

  // Becomes a copy of the other buffer: same text, same capacity and gap; modified flag clear.
  // False, and this buffer unchanged, when no block can be had.
  [[nodiscard]] bool assign(const TextBuffer& other);

  // Empties the buffer into the state a buffer newly made for a need of n bytes has: capacity
  // by the capacity rule, the gap over all of it, only the owns-storage flag.  The block is
  // kept when it serves; otherwise a new one is made first.  False, and the buffer unchanged,
  // when that cannot be had.
  [[nodiscard]] bool reset(std::uint32_t need);

 protected:
  // For the text kinds that reshape the gap in place (normalise, prepare).
  [[nodiscard]] char* storage() { return storage_; }
  [[nodiscard]] const char* storage() const { return storage_; }
  void setGap(std::uint32_t position, std::uint32_t gapLength) {
    gapPosition_ = position;
    gapLength_ = gapLength;
    checkInvariant();
  }

  // The layout above: the gap lies inside the capacity, a capacity has a block behind it, and
  // an owned block is at least the capacity.  Checked in debug builds after every change.
  void checkInvariant() const {
    QUARIX_ASSERT(gapPosition_ <= capacity_ && gapLength_ <= capacity_ - gapPosition_);
    QUARIX_ASSERT(storage_ != nullptr || capacity_ == 0);
    QUARIX_ASSERT(!(flags_ & kOwnsStorage) || storage_ == nullptr || blockSize_ >= capacity_);
  }

 private:
  [[nodiscard]] bool moveGapElsewhere(std::uint32_t position);
  [[nodiscard]] bool insertCharElsewhere(std::uint32_t position, unsigned char byte);
  [[nodiscard]] bool moveOrGrowGap(std::uint32_t position, std::uint32_t need);

  // Whether a block of blockSize_ bytes may serve a capacity without a new one.
  [[nodiscard]] bool blockServes(std::uint32_t capacity) const {
    return storage_ != nullptr && (flags_ & kOwnsStorage) && blockSize_ >= capacity &&
           blockSize_ - capacity <= kKeptSlack;
  }

  char* storage_ = nullptr;
  std::uint32_t blockSize_ = 0;  // bytes of the block; capacity_ or more
  std::uint32_t capacity_ = 0;
  std::uint32_t gapPosition_ = 0;
  std::uint32_t gapLength_ = 0;
  std::uint16_t flags_ = kOwnsStorage;
};

}  // namespace quarix

#endif
