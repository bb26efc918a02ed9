// tag_map.h: TagMap, a map from area tags to values for the per-message look-ups of the scan.
#ifndef QUARIX_DRIVER_TAG_MAP_H
#define QUARIX_DRIVER_TAG_MAP_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "core/allocation.h"

namespace quarix {

// A tag without a number: see Classification::tagNumber.
inline constexpr std::uint32_t kUnnumberedTag = 0xFFFFFFFFu;

// Every message of a scan looks its tag up once (the classification remembered per tag; the
// tally's records are then found by the number the classification gives the tag), among a
// few dozen or hundred distinct tags.  This map keeps its entries in insertion order and
// finds them through an open-addressed index of a power of two slots, with each entry's hash
// stored, so a look-up is one short hash of the tag and usually one comparison: no division,
// no node to chase, no allocation for a hit.
//
// Keys are compared exactly (byte for byte, case-sensitively); any bytes may make a key.
// Values are plain data, reached by pointer; a pointer stays valid until the next insert.
// Entries, key bytes and the index come from core/allocation.h: an insert that cannot have
// its memory answers null and leaves the map as it was.
template <typename Value>
class TagMap {
  static_assert(std::is_trivially_copyable_v<Value>, "values are moved as bytes when the map grows");

 public:
  TagMap() = default;
  TagMap(const TagMap&) = delete;
  TagMap& operator=(const TagMap&) = delete;
  ~TagMap() { clear(); }

  // The entry of the tag, or null.
  [[nodiscard]] Value* find(std::string_view tag) const {
    if (slots_ == 0) return nullptr;
    const std::uint64_t hash = hashOf(tag);
    for (std::size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
      const std::uint32_t at = index_[slot];
      if (at == 0) return nullptr;
      Entry& entry = entries_[at - 1];
      if (entry.hash == hash && keyOf(entry) == tag) return &entry.value;
    }
  }

  // Adds a tag that is not in the map yet and answers its value; null when memory runs out.
  [[nodiscard]] Value* insert(std::string_view tag, const Value& value) {
    if ((count_ + 1) * 2 > slots_ && !grow()) return nullptr;
    if (count_ == entryCapacity_ &&
        !reserveBytes(entries_, entryCapacity_, count_ + 1, sizeof(Entry))) {
      return nullptr;
    }
    if (!reserveBytes(keys_, keyCapacity_, keysUsed_ + tag.size(), 1)) return nullptr;
    if (!tag.empty()) std::memcpy(keys_ + keysUsed_, tag.data(), tag.size());
    const std::uint64_t hash = hashOf(tag);
    Entry& entry = entries_[count_];
    entry.keyOffset = keysUsed_;
    entry.keyLength = tag.size();
    entry.hash = hash;
    entry.value = value;
    keysUsed_ += tag.size();
    ++count_;
    place(hash, static_cast<std::uint32_t>(count_));
    return &entry.value;
  }

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }

  void clear() {
    coreRelease(entries_);
    coreRelease(keys_);
    coreRelease(index_);
    entries_ = nullptr;
    keys_ = nullptr;
    index_ = nullptr;
    count_ = entryCapacity_ = keysUsed_ = keyCapacity_ = slots_ = 0;
  }

  // A hash of the tag's bytes, eight at a time.  The last one to eight bytes are taken
  // without a loop: as the word that ends the tag (it may overlap the one before), or from a
  // tag shorter than a word as two overlapping halves or its first, middle and last byte.
  [[nodiscard]] static std::uint64_t hashOf(std::string_view tag) {
    const char* p = tag.data();
    const std::size_t size = tag.size();
    std::size_t n = size;
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    while (n > 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      hash = mix(hash ^ word);
      p += 8;
      n -= 8;
    }
    std::uint64_t rest = 0;
    if (size >= 8) {
      std::memcpy(&rest, tag.data() + size - 8, 8);
    } else if (n >= 4) {
      std::uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      rest = first | static_cast<std::uint64_t>(last) << 32;
    } else if (n > 0) {
      rest = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
             static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
             static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    return mix(hash ^ rest);
  }

 private:
  struct Entry {
    std::size_t keyOffset;  // into keys_, which moves when it grows
    std::size_t keyLength;
    std::uint64_t hash;
    Value value;
  };

  static std::uint64_t mix(std::uint64_t h) {
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return h;
  }

  [[nodiscard]] std::string_view keyOf(const Entry& entry) const {
    return std::string_view(keys_ != nullptr ? keys_ + entry.keyOffset : "", entry.keyLength);
  }

  [[nodiscard]] std::size_t mask() const { return slots_ - 1; }

  // Grows a block of items of the given size to hold at least need of them (doubling, at least
  // 16); false, the block unchanged, when memory runs out.
  template <typename Item>
  static bool reserveBytes(Item*& block, std::size_t& capacity, std::size_t need, std::size_t itemSize) {
    if (need <= capacity) return true;
    std::size_t grown = capacity < 16 ? 16 : capacity;
    while (grown < need) grown *= 2;
    void* moved = coreReallocate(block, grown * itemSize);
    if (moved == nullptr) return false;
    block = static_cast<Item*>(moved);
    capacity = grown;
    return true;
  }

  // Puts entry number at (1-based) into the first free slot of its probe sequence.
  void place(std::uint64_t hash, std::uint32_t at) {
    std::size_t slot = hash & mask();
    while (index_[slot] != 0) slot = (slot + 1) & mask();
    index_[slot] = at;
  }

  // Doubles the index (at least 64 slots) and places every entry again by its stored hash;
  // false, the old index kept, when memory runs out.
  bool grow() {
    const std::size_t slots = slots_ == 0 ? 64 : slots_ * 2;
    auto* fresh = static_cast<std::uint32_t*>(coreAllocate(slots * sizeof(std::uint32_t)));
    if (fresh == nullptr) return false;
    std::memset(fresh, 0, slots * sizeof(std::uint32_t));
    coreRelease(index_);
    index_ = fresh;
    slots_ = slots;
    for (std::size_t i = 0; i < count_; ++i) place(entries_[i].hash, static_cast<std::uint32_t>(i + 1));
    return true;
  }

  Entry* entries_ = nullptr;  // insertion order
  std::size_t count_ = 0;
  std::size_t entryCapacity_ = 0;
  char* keys_ = nullptr;  // the keys' bytes, one after the other
  std::size_t keysUsed_ = 0;
  std::size_t keyCapacity_ = 0;
  std::uint32_t* index_ = nullptr;  // 0 empty, else 1 + the entry's position in entries_
  std::size_t slots_ = 0;
};

}  // namespace quarix

#endif
