// text_buffer.cpp: the gap buffer behind a message's control information and body text.
#include "core/text_buffer.h"

#include <cstring>

#include "core/allocation.h"

namespace quarix {

namespace {

// Edits text by sliding the unused room in the block to the edit point, so an insertion there
// shifts no further bytes. The inline methods of the class settle the case where that gap is
// already in place; the slower work of moving or growing it is done here. A bulk insertion is two
// calls: openRegion hands out the gap for the caller to fill, then commitRegion at the same
// position turns filled bytes into text. Searches and comparisons read around the gap, while
// copyOut may move it. Offsets and lengths must change together, which checkInvariant tests after
// each change.
void* allocateBlock(std::uint32_t size) { return coreAllocate(size); }
void* resizeBlock(void* block, std::uint32_t size) { return coreReallocate(block, size); }
void releaseBlock(void* block) { coreRelease(block); }

}  // namespace

std::uint32_t TextBuffer::capacityFor(std::uint32_t need) {
  // Computed in 64 bits so the rounding cannot wrap before the range test. A need of 1023 gives
  // 1024, 1024 gives 2048, and needs from 4294966272 up give 0.
  const std::uint64_t capacity = (static_cast<std::uint64_t>(need) / kGrain + 1) * kGrain;
  return capacity > UINT32_MAX ? 0 : static_cast<std::uint32_t>(capacity);
}

TextBuffer::TextBuffer(std::uint32_t need) {
  const std::uint32_t capacity = capacityFor(need);
  if (capacity == 0) return;
  storage_ = static_cast<char*>(allocateBlock(capacity));
  if (!storage_) return;
  blockSize_ = capacity;
  capacity_ = capacity;
  gapLength_ = capacity;
  checkInvariant();
}

TextBuffer::~TextBuffer() {
  if (flags_ & kOwnsStorage) releaseBlock(storage_);
}

bool TextBuffer::moveGapElsewhere(std::uint32_t position) {
  if (position > length()) return false;
  if (position == gapPosition_) return true;
  // With no gap the text is already contiguous, so only the recorded position changes.
  if (gapLength_ != 0) {
    if (position > gapPosition_) {
      // The bytes after the gap slide down into it; the ranges may overlap.
      std::memmove(storage_ + gapPosition_, storage_ + gapPosition_ + gapLength_,
                   position - gapPosition_);
    } else {
      // Moving left shifts text up to the far side of the gap: from gap position 4 with length 10
      // to position 2, bytes 2 and 3 go to offsets 12 and 13.
      std::memmove(storage_ + position + gapLength_, storage_ + position, gapPosition_ - position);
    }
  }
  gapPosition_ = position;
  checkInvariant();
  return true;
}

bool TextBuffer::moveOrGrowGap(std::uint32_t position, std::uint32_t need) {
  if (position > length()) return false;
  if (gapLength_ >= need) return moveGap(position);

  const std::uint32_t textLength = length();
  // Tested before the addition below, whose 32-bit sum would otherwise wrap and yield too small a
  // capacity.
  if (need > UINT32_MAX - textLength) return false;
  const std::uint32_t newCapacity = capacityFor(textLength + need);
  if (newCapacity == 0) return false;
  // The gap goes to the end first, so the growth simply lengthens it.
  const std::uint32_t oldGap = gapPosition_;
  if (!moveGap(textLength)) return false;
  if (newCapacity > blockSize_ || !storage_) {
    char* grown = static_cast<char*>(resizeBlock(storage_, newCapacity));
    if (!grown) {
      (void)moveGap(oldGap);  // back where it stood; within the text, so it cannot fail
      return false;
    }
    storage_ = grown;
    blockSize_ = newCapacity;
  }  // else a kept block already has the room
  // Text of 1000 bytes in a capacity of 1024 with a need of 100 gives capacity 2048, and the gap
  // grows from 24 to 1048. The difference is positive because the need exceeded the old gap.
  gapLength_ += newCapacity - capacity_;
  capacity_ = newCapacity;
  checkInvariant();
  return moveGap(position);
}

// The pointer is good only until the gap moves or the block is replaced, so fill and commit before
// any other edit.
char* TextBuffer::openRegion(std::uint32_t position, std::uint32_t count) {
  if (position > length() || count == 0) return nullptr;
  if (!ensureGap(position, count)) return nullptr;
  return storage_ + gapPosition_;
}

void TextBuffer::commitRegion(std::uint32_t position, std::uint32_t count) {
  // If the gap has moved since openRegion, the filled bytes are no longer at this position, so
  // nothing is committed.
  if (position != gapPosition_) return;
  if (count > gapLength_) count = gapLength_;
  gapPosition_ += count;
  gapLength_ -= count;
  checkInvariant();
}

bool TextBuffer::insertCharElsewhere(std::uint32_t position, unsigned char byte) {
  if (position > length()) return false;
  if (!ensureGap(position, 1)) return false;
  return insertChar(position, byte);  // the gap stands there now, with room
}

std::uint32_t TextBuffer::copyOut(std::uint32_t position, char* destination, std::uint32_t count,
                                  int stop) {
  destination[0] = 0;
  const std::uint32_t textLength = length();
  if (position >= textLength || count == 0) return 0;
  // After this clamp, position + count cannot exceed the text length, so the sum below cannot
  // wrap.
  if (count > textLength - position) count = textLength - position;
  if (position < gapPosition_ && position + count > gapPosition_) {
    // The range straddles the gap: close it up behind the text so the bytes are contiguous.
    (void)moveGap(textLength);  // always within the text, cannot fail
  }
  // Evaluated after the possible move, because closing up the gap changes which side of it the
  // range lies on.
  const char* source = storage_ + (position < gapPosition_ ? position : position + gapLength_);
  if (stop != kNoStop) {
    const void* hit = std::memchr(source, stop, count);
    if (hit) count = static_cast<std::uint32_t>(static_cast<const char*>(hit) - source) + 1;
  }
  std::memcpy(destination, source, count);
  return count;
}

bool TextBuffer::assign(const TextBuffer& other) {
  if (&other == this) return true;
  char* block = nullptr;
  if (other.capacity_ != 0) {
    block = static_cast<char*>(allocateBlock(other.capacity_));
    if (!block) return false;
    // The whole capacity is copied, gap included, so the other buffer's offsets hold unchanged in
    // the new block.
    if (other.length() != 0) std::memcpy(block, other.storage_, other.capacity_);
  }
  if (flags_ & kOwnsStorage) releaseBlock(storage_);
  storage_ = block;
  // The block was made for the capacity, even where the other buffer keeps a larger one.
  blockSize_ = other.capacity_;
  flags_ = kOwnsStorage;
  capacity_ = other.capacity_;
  gapPosition_ = other.gapPosition_;
  gapLength_ = other.gapLength_;
  checkInvariant();
  return true;
}

std::uint32_t TextBuffer::findByte(unsigned char c, std::uint32_t from, std::uint32_t end) const {
  // A caller passing an end beyond the text gets length() back for a miss, not its own value.
  if (end > length()) end = length();
  if (from >= end) return end;
  // The part before the gap, then the part after it, where logical position p lies at
  // storage_ + gapLength_ + p.
  if (from < gapPosition_) {
    const std::uint32_t stop = end < gapPosition_ ? end : gapPosition_;
    if (const void* hit = std::memchr(storage_ + from, c, stop - from)) {
      return static_cast<std::uint32_t>(static_cast<const char*>(hit) - storage_);
    }
  }
  if (end > gapPosition_) {
    const std::uint32_t start = from > gapPosition_ ? from : gapPosition_;
    const char* after = storage_ + gapLength_;
    if (const void* hit = std::memchr(after + start, c, end - start)) {
      // Subtracting the shifted base gives the logical position: with a gap of 10 at position 4, a
      // hit at storage offset 15 is position 5.
      return static_cast<std::uint32_t>(static_cast<const char*>(hit) - after);
    }
  }
  return end;
}

bool TextBuffer::equalsAt(std::uint64_t at, const char* bytes, std::size_t n) const {
  if (at + n > length()) return false;
  if (n == 0) return true;
  const auto from = static_cast<std::uint32_t>(at);
  // A range that ends exactly at the gap lies wholly before it and needs no split.
  if (at + n <= gapPosition_) return std::memcmp(storage_ + from, bytes, n) == 0;
  if (from >= gapPosition_) return std::memcmp(storage_ + gapLength_ + from, bytes, n) == 0;
  // Across the gap: the bytes before it, then the rest after it.
  const std::uint32_t before = gapPosition_ - from;
  return std::memcmp(storage_ + from, bytes, before) == 0 &&
         std::memcmp(storage_ + gapPosition_ + gapLength_, bytes + before, n - before) == 0;
}

bool TextBuffer::reset(std::uint32_t need) {
  const std::uint32_t capacity = capacityFor(need);
  if (capacity == 0) return false;
  // A block up to 64 KiB larger than needed is reused: for capacity 1024, one of at most 66560
  // bytes.
  if (!blockServes(capacity)) {
    char* block = static_cast<char*>(allocateBlock(capacity));
    if (!block) return false;
    if (flags_ & kOwnsStorage) releaseBlock(storage_);
    storage_ = block;
    blockSize_ = capacity;
  }
  flags_ = kOwnsStorage;
  capacity_ = capacity;
  gapPosition_ = 0;
  // Old bytes stay in a kept block, but the gap covers them all, so length() is 0.
  gapLength_ = capacity;
  checkInvariant();
  return true;
}

}  // namespace quarix
