// dyn_string.h: DynString, the program's copy-on-write text with 16-bit lengths.
//
// A DynString is one pointer to a heap block shared by its copies:
//
//   offset 0  int16   length     characters in use
//   offset 2  int16   capacity   characters the block was made for; always >= length + 1
//   offset 4  uint16  reference  low 15 bits: holders sharing the block; top bit unused (0)
//   offset 6  char[capacity + 1] the text, NUL-terminated only when text() asks for it
//
// so a block takes capacity + 7 bytes.  Capacity rule: a block grows to exactly what an
// operation asks for (no rounding); the default capacity is 32.
//
// Limits: a text holds at most kMaxLength (32,766) characters.  An operation that would go
// beyond that, or whose block cannot be allocated, fails: it answers false (or `failed`) and
// leaves the string exactly as it was.  A constructor that fails leaves the string holding no
// block, which reads as an empty text and answers ok() false.
#ifndef QUARIX_CORE_DYN_STRING_H
#define QUARIX_CORE_DYN_STRING_H

#include <cstddef>
#include <cstdint>

namespace quarix {

class DynString {
 public:
  static constexpr int kDefaultCapacity = 32;
  static constexpr int kMaxCapacity = 32767;
  static constexpr int kMaxLength = kMaxCapacity - 1;
  // trim: which ends
  static constexpr int kTrimLeading = 1;
  static constexpr int kTrimTrailing = 2;
  static constexpr int kTrimBoth = 3;
  // The set the configuration readers trim with.
  static constexpr const char* kBlanks = " \t\r\n";

  enum class ReserveResult { kept, newBlock, failed };

  [[nodiscard]] static constexpr bool fits(std::size_t length) {
    return length <= static_cast<std::size_t>(kMaxLength);
  }

  DynString() : DynString(nullptr, -1, -1) {}
  // length -1: up to the text's NUL (0 for a null text); capacity -1: 32.  The capacity used
  // is the larger of capacity and length + 1.
  explicit DynString(const char* text, std::ptrdiff_t length = -1, std::ptrdiff_t capacity = -1);
  DynString(const DynString& other);
  DynString(DynString&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  DynString& operator=(const DynString& other);
  DynString& operator=(DynString&& other) noexcept;
  ~DynString() { release(); }

  // The text of a 32-bit value in base 2..36 (lower-case digits).  Signed applies in base 10
  // only; every other value is taken as unsigned.
  [[nodiscard]] static DynString fromNumber(std::uint32_t value, int base = 10, bool isSigned = false);

  // Drops this string's share of its block; the string then holds none (an empty text).
  void release();

  [[nodiscard]] bool ok() const { return block_ != nullptr; }
  [[nodiscard]] int length() const;
  [[nodiscard]] int capacity() const;
  [[nodiscard]] int holders() const;
  // NUL-terminated characters, valid until the string changes.
  [[nodiscard]] const char* text() const;

  // Makes the block this string's own and able to hold need characters plus the NUL slot.
  [[nodiscard]] ReserveResult reserve(int need);

  [[nodiscard]] bool assign(const char* text);
  [[nodiscard]] bool assignChar(char c);
  // n characters; characters before n stay, new ones (n > length) are NUL.
  [[nodiscard]] bool setLength(int n);
  [[nodiscard]] bool append(const char* text, std::ptrdiff_t n = -1);
  // A negative position or one beyond the length means the end.
  [[nodiscard]] bool insert(int position, const char* text, std::ptrdiff_t n = -1);
  // Right-justify (fill in front) or left-justify (fill behind) to width; a longer text is
  // cut to its first width characters.
  [[nodiscard]] bool padLeft(int width, char fill);
  [[nodiscard]] bool padRight(int width, char fill);
  // width >= 0: padRight; width < 0: padLeft(-width).
  [[nodiscard]] bool pad(int width, char fill);
  // A-Z to a-z; no other byte changes.
  [[nodiscard]] bool toLower();
  // which: kTrimLeading | kTrimTrailing.  A NUL counts as a member of every set.
  [[nodiscard]] bool trim(int which, const char* set);

  // Byte-wise on unsigned values, case-sensitive: -1, 0 or 1.
  [[nodiscard]] int compare(const DynString& other) const;
  [[nodiscard]] int compare(const char* other) const;
  [[nodiscard]] bool equals(const char* other) const { return compare(other) == 0; }

 private:
  struct Block {
    std::int16_t length;
    std::int16_t capacity;
    std::uint16_t reference;
  };
  static_assert(sizeof(Block) == 6, "block header is three 16-bit fields");

  static Block* makeBlock(const char* text, std::ptrdiff_t length, std::ptrdiff_t capacity);
  static char* chars(Block* b) { return reinterpret_cast<char*>(b) + sizeof(Block); }
  bool aliases(const char* p) const;
  void share(Block* b);
  // The block header of the layout above: 0 <= length < capacity <= kMaxCapacity, and 1 to
  // 0x7FFF holders with the top bit clear.  Checked in debug builds wherever a block is
  // taken, shared, grown, read or let go.
  static void checkBlock(const Block* b);

  Block* block_ = nullptr;
};

}  // namespace quarix

#endif
