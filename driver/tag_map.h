// tag_map.h: TagMap, a map from area tags to values for the per-message look-ups of the scan.
#ifndef QUARIX_DRIVER_TAG_MAP_H
#define QUARIX_DRIVER_TAG_MAP_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every message of a scan looks its tag up twice (the classification remembered per tag, the
// tally's records of the tag), among a few dozen or hundred distinct tags.  This map keeps
// its entries in insertion order and finds them through an open-addressed index of a power of
// two slots, with each entry's hash stored, so a look-up is one short hash of the tag and
// usually one comparison: no division, no node to chase, no allocation for a hit.
//
// Tags are compared exactly (byte for byte, case-sensitively). Values are reached by
// reference; a reference stays valid until the next insert.
template <typename Value>
class TagMap {
 public:
  // The entry of the tag, or null.
  [[nodiscard]] Value* find(std::string_view tag) {
    if (index_.empty()) return nullptr;
    const std::uint64_t hash = hashOf(tag);
    for (std::size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
      const std::uint32_t at = index_[slot];
      if (at == 0) return nullptr;
      Entry& entry = entries_[at - 1];
      if (entry.hash == hash && entry.tag == tag) return &entry.value;
    }
  }

  // Adds a tag that is not in the map yet and answers its value.
  Value& insert(std::string_view tag, Value value) {
    if ((entries_.size() + 1) * 2 > index_.size()) grow();
    const std::uint64_t hash = hashOf(tag);
    entries_.push_back(Entry{std::string(tag), hash, std::move(value)});
    place(hash, static_cast<std::uint32_t>(entries_.size()));
    return entries_.back().value;
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  // A hash of the tag's bytes, eight at a time.
  [[nodiscard]] static std::uint64_t hashOf(std::string_view tag) {
    const char* p = tag.data();
    std::size_t n = tag.size();
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      hash = mix(hash ^ word);
      p += 8;
      n -= 8;
    }
    std::uint64_t rest = 0;
    for (std::size_t i = 0; i < n; ++i) rest |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return mix(hash ^ rest);
  }

 private:
  struct Entry {
    std::string tag;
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

  [[nodiscard]] std::size_t mask() const { return index_.size() - 1; }

  // Puts entry number at (1-based) into the first free slot of its probe sequence.
  void place(std::uint64_t hash, std::uint32_t at) {
    std::size_t slot = hash & mask();
    while (index_[slot] != 0) slot = (slot + 1) & mask();
    index_[slot] = at;
  }

  // Doubles the index (at least 64 slots) and places every entry again by its stored hash.
  void grow() {
    std::size_t slots = index_.empty() ? 64 : index_.size() * 2;
    index_.assign(slots, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      place(entries_[i].hash, static_cast<std::uint32_t>(i + 1));
    }
  }

  std::vector<Entry> entries_;        // insertion order
  std::vector<std::uint32_t> index_;  // 0 empty, else 1 + the entry's position in entries_
};

#endif
