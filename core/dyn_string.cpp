// dyn_string.cpp: copy-on-write string blocks and the operations on them.
#include "core/dyn_string.h"

#include <cstring>

#include "core/allocation.h"
#include "core/ascii_case.h"
#include "core/invariant.h"
#include "core/number_text.h"

namespace quarix {

namespace {

// Copies share one heap block through its holder count, and an operation that writes characters
// first calls reserve, which keeps a private block or makes a new one. Lengths are range-checked
// before that, so a refusal comes while the old text is intact, and the new length is stored after
// the bytes are in place. Source text inside the string's own block is copied aside first, since
// reserve can free that block and a move can overwrite it. The byte behind a changed text may be
// stale until text() terminates it.
constexpr std::uint16_t kHolderMask = 0x7FFF;

bool inSet(char c, const char* set) {
  // A NUL is a member of every set, so trimming never keeps a trailing NUL.
  return c == '\0' || (set && std::strchr(set, c) != nullptr);
}

// A private copy of text that lies inside the block about to change (or be released).
class SourceCopy {
 public:
  // A failed copy leaves text_ null, which the callers take as out of memory. When no copy is
  // needed, or n is not positive, text_ stays the caller's pointer.
  SourceCopy(const char* text, std::ptrdiff_t n, bool needed) : text_(text) {
    if (!needed || n <= 0) return;
    copy_ = static_cast<char*>(coreAllocate(static_cast<std::size_t>(n)));
    if (copy_) std::memcpy(copy_, text, static_cast<std::size_t>(n));
    text_ = copy_;
  }
  SourceCopy(const SourceCopy&) = delete;
  SourceCopy& operator=(const SourceCopy&) = delete;
  ~SourceCopy() { coreRelease(copy_); }
  const char* text() const { return text_; }

 private:
  const char* text_;
  char* copy_ = nullptr;
};

}  // namespace

void DynString::checkBlock(const Block* b) {
  if (b == nullptr) return;
  QUARIX_ASSERT(b->length >= 0 && b->length < b->capacity && b->capacity <= kMaxCapacity);
  QUARIX_ASSERT(b->reference >= 1 && b->reference <= kHolderMask);
}

DynString::Block* DynString::makeBlock(const char* text, std::ptrdiff_t length, std::ptrdiff_t capacity) {
  // Tested first so that length + 1 and the int16 casts below stay in range. A capacity too small
  // for the text is then raised: 40 characters with capacity 32 get 41.
  if (length < 0 || length > kMaxLength) return nullptr;
  if (capacity < length + 1) capacity = length + 1;
  if (capacity > kMaxCapacity) return nullptr;
  auto* b = static_cast<Block*>(coreAllocate(static_cast<std::size_t>(capacity) + sizeof(Block) + 1));
  if (!b) return nullptr;
  b->length = static_cast<std::int16_t>(length);
  b->capacity = static_cast<std::int16_t>(capacity);
  b->reference = 1;
  if (length > 0) std::memcpy(chars(b), text, static_cast<std::size_t>(length));
  chars(b)[length] = '\0';
  return b;
}

DynString::DynString(const char* text, std::ptrdiff_t length, std::ptrdiff_t capacity) {
  if (length < 0) length = text ? static_cast<std::ptrdiff_t>(std::strlen(text)) : 0;
  // A null text overrides even an explicit length, so makeBlock has nothing to copy from it.
  if (!text) length = 0;
  if (capacity < 0) capacity = kDefaultCapacity;
  block_ = makeBlock(text, length, capacity);
}

// Overwrites block_ without releasing it, so a caller that already holds a block must save it
// first, as the copy assignment does.
void DynString::share(Block* b) {
  if (!b) {
    block_ = nullptr;
    return;
  }
  if ((b->reference & kHolderMask) == kHolderMask) {
    // The 15-bit holder count is full: this copy gets a block of its own rather than
    // overflowing the count (which would free the block under its other holders).
    block_ = makeBlock(chars(b), b->length, b->capacity);
    return;
  }
  ++b->reference;
  block_ = b;
  checkBlock(block_);
}

DynString::DynString(const DynString& other) { share(other.block_); }

DynString& DynString::operator=(const DynString& other) {
  if (this == &other || block_ == other.block_) return *this;
  Block* old = block_;
  share(other.block_);
  if (old) {
    // release works on block_, so the old block is put back for the call and the new one restored
    // afterwards.
    Block* mine = block_;
    block_ = old;
    release();
    block_ = mine;
  }
  return *this;
}

DynString& DynString::operator=(DynString&& other) noexcept {
  // Without this test a self-move would release the very text it should keep.
  if (this != &other) {
    release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

void DynString::release() {
  if (!block_) return;
  checkBlock(block_);
  std::uint16_t holders = block_->reference & kHolderMask;
  // The last holder frees the block; with three holders the count just drops to two and the
  // characters stay for the others.
  if (holders <= 1) {
    coreRelease(block_);
  } else {
    block_->reference = static_cast<std::uint16_t>((block_->reference & ~kHolderMask) | (holders - 1));
  }
  block_ = nullptr;
}

int DynString::length() const { return block_ ? block_->length : 0; }
int DynString::capacity() const { return block_ ? block_->capacity : 0; }
int DynString::holders() const { return block_ ? (block_->reference & kHolderMask) : 0; }

const char* DynString::text() const {
  if (!block_) return "";
  checkBlock(block_);
  // Done even on a shared block: its holders all have this same length, and length < capacity
  // keeps the NUL inside the block.
  chars(block_)[block_->length] = '\0';
  return chars(block_);
}

bool DynString::aliases(const char* p) const {
  if (!block_ || !p) return false;
  const char* begin = chars(block_);
  // The upper end is inclusive because the character area is capacity + 1 bytes long.
  return p >= begin && p <= begin + block_->capacity;
}

// A need of 0 serves callers that rewrite in place: it splits off a shared block or creates a
// missing one. With a private block of capacity 32, a need of 20 keeps it and a need of 40 makes
// one of 40.
DynString::ReserveResult DynString::reserve(int need) {
  if (need < 0) need = 0;
  if (!block_) {
    Block* b = makeBlock(nullptr, 0, need);
    if (!b) return ReserveResult::failed;
    block_ = b;
    return ReserveResult::newBlock;
  }
  bool shared = (block_->reference & kHolderMask) > 1;
  checkBlock(block_);
  if (!shared && need < block_->capacity) return ReserveResult::kept;
  // Made before the old block is let go, so a failure changes nothing. A need below the current
  // length still copies the whole text, since makeBlock raises the capacity.
  Block* b = makeBlock(chars(block_), block_->length, need);
  if (!b) return ReserveResult::failed;
  release();  // drops only this string's share when the block is shared
  block_ = b;
  return ReserveResult::newBlock;
}

bool DynString::assign(const char* text) {
  if (!text) text = "";
  // The string's own start needs no work; a pointer further in, such as text() + 2, goes on and is
  // caught by aliases.
  if (block_ && text == chars(block_)) return true;
  std::size_t n = std::strlen(text);
  if (!fits(n)) return false;
  SourceCopy source(text, static_cast<std::ptrdiff_t>(n), aliases(text));
  if (n > 0 && !source.text()) return false;
  if (reserve(static_cast<int>(n) + 1) == ReserveResult::failed) return false;
  if (n > 0) std::memmove(chars(block_), source.text(), n);
  block_->length = static_cast<std::int16_t>(n);
  return true;
}

bool DynString::assignChar(char c) {
  if (reserve(2) == ReserveResult::failed) return false;
  chars(block_)[0] = c;
  block_->length = 1;
  return true;
}

bool DynString::setLength(int n) {
  if (n < 0 || !fits(static_cast<std::size_t>(n))) return false;
  if (reserve(n + 1) == ReserveResult::failed) return false;
  // Bytes past the old length can be left over from a longer text, so they are cleared before they
  // count as characters.
  if (n > block_->length) std::memset(chars(block_) + block_->length, 0, static_cast<std::size_t>(n - block_->length));
  block_->length = static_cast<std::int16_t>(n);
  return true;
}

bool DynString::append(const char* text, std::ptrdiff_t n) { return insert(-1, text, n); }

bool DynString::insert(int position, const char* text, std::ptrdiff_t n) {
  if (!text) return true;
  if (n < 0) n = static_cast<std::ptrdiff_t>(std::strlen(text));
  if (n == 0) return true;
  int len = length();
  if (!fits(static_cast<std::size_t>(len) + static_cast<std::size_t>(n))) return false;
  if (position < 0 || position > len) position = len;
  SourceCopy source(text, n, aliases(text));
  if (!source.text()) return false;
  int total = len + static_cast<int>(n);
  if (reserve(total + 1) == ReserveResult::failed) return false;
  char* c = chars(block_);
  // The tail moves before the gap is filled: "cd" put into "abef" at 2 shifts "ef" to offset 4 and
  // gives "abcdef". At the end of the text the tail is empty.
  std::memmove(c + position + n, c + position, static_cast<std::size_t>(len - position));
  std::memcpy(c + position, source.text(), static_cast<std::size_t>(n));
  block_->length = static_cast<std::int16_t>(total);
  return true;
}

bool DynString::padLeft(int width, char fill) {
  if (width < 0 || !fits(static_cast<std::size_t>(width))) return false;
  int len = length();
  // A string without a block goes on to reserve even for width 0, so success leaves it holding
  // one.
  if (block_ && width == len) return true;
  if (reserve(width + 1) == ReserveResult::failed) return false;
  if (width > len) {
    char* c = chars(block_);
    int shift = width - len;
    // "42" padded to 5 with '0' has shift 3: the digits move to offset 3 and three zeros go in
    // front, "00042". A width below len skips this and just shortens the length.
    std::memmove(c + shift, c, static_cast<std::size_t>(len));
    std::memset(c, fill, static_cast<std::size_t>(shift));
  }
  block_->length = static_cast<std::int16_t>(width);
  return true;
}

bool DynString::padRight(int width, char fill) {
  if (width < 0 || !fits(static_cast<std::size_t>(width))) return false;
  int len = length();
  if (block_ && width == len) return true;
  if (reserve(width + 1) == ReserveResult::failed) return false;
  if (width > len) std::memset(chars(block_) + len, fill, static_cast<std::size_t>(width - len));
  block_->length = static_cast<std::int16_t>(width);
  return true;
}

bool DynString::pad(int width, char fill) { return width >= 0 ? padRight(width, fill) : padLeft(-width, fill); }

bool DynString::toLower() {
  // Splits off a shared block first, so the other copies keep their capitals.
  if (reserve(0) == ReserveResult::failed) return false;
  char* c = chars(block_);
  for (int i = 0; i < block_->length; ++i) {
    c[i] = asciiLower(c[i]);
  }
  return true;
}

bool DynString::trim(int which, const char* set) {
  if (reserve(0) == ReserveResult::failed) return false;
  char* c = chars(block_);
  int len = block_->length;
  if (which & kTrimLeading) {
    int skip = 0;
    while (skip < len && inSet(c[skip], set)) ++skip;
    // Trimming blanks from "  ab " skips 2 and moves 3 characters down, leaving "ab "; the
    // trailing pass then works on the reduced len and ends at 2.
    std::memmove(c, c + skip, static_cast<std::size_t>(len - skip));
    len -= skip;
  }
  if (which & kTrimTrailing) {
    while (len > 0 && inSet(c[len - 1], set)) --len;
  }
  block_->length = static_cast<std::int16_t>(len);
  return true;
}

// Stops at the first difference or NUL, so characters behind an embedded NUL do not count. The
// unsigned view sorts bytes from 0x80 up after the ASCII letters.
int DynString::compare(const char* other) const {
  const auto* a = reinterpret_cast<const unsigned char*>(text());
  const auto* b = reinterpret_cast<const unsigned char*>(other ? other : "");
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  if (*a == *b) return 0;
  return *a < *b ? -1 : 1;
}

int DynString::compare(const DynString& other) const { return compare(other.text()); }

DynString DynString::fromNumber(std::uint32_t value, int base, bool isSigned) {
  if (base < 2 || base > 36) base = 10;
  char buffer[kNumberTextRoom];
  char* end = buffer + sizeof buffer;
  // Only a decimal number is shown with a sign.
  const bool negative = isSigned && base == 10 && static_cast<std::int32_t>(value) < 0;
  // The text runs from p to end at the back of the buffer, so its length is passed on and no NUL
  // is needed.
  const char* p = numberText(end, value, static_cast<std::uint32_t>(base), negative);
  return DynString(p, end - p, -1);
}

}  // namespace quarix
