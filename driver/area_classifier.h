// area_classifier.h: AreaClassifier, the decision table that sorts a BAD_MSGS message.
#ifndef QUARIX_DRIVER_AREA_CLASSIFIER_H
#define QUARIX_DRIVER_AREA_CLASSIFIER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/linked_list.h"
#include "driver/tag_map.h"
#include "ftn/ftn_address.h"

struct UplinkEntry;

// What the decision table made of one message.
struct Classification {
  bool disposable = false;  // goes to the junk handling; otherwise it is counted
  bool existing = false;    // the tag is one of the known areas
  // The tag the rest of the run may use, or null: no AREA item, or a tag that is not usable
  // (usableAreaTag, driver/safe_tag.h). A null tag is always disposable and is shown as "UNKNOWN".
  const char* tag = nullptr;
  FtnAddress sender{};                 // the origin, completed from the matched uplink
  const UplinkEntry* uplink = nullptr; // the matched uplink, or none
};

// The decision table, in its order: no tag; the exclusion patterns; the known areas; the
// uplinks (address pattern, then area patterns, the first match deciding, "!" excluding).
//
// The table is defined as walks over the configured lists; with 20,000 known areas, hundreds
// of exclusion patterns and dozens of uplinks that would cost every message thousands of
// comparisons. The answers depend only on the tag (exclusions, known areas) or on the tag and
// the origin address (uplinks), so each is worked out once, by the same walks in the same
// order, and remembered: a message of a tag already seen costs a hash lookup or two. The known
// tags are a hash set, compared exactly as the list walk would.
class AreaClassifier {
 public:
  // The lists are RunOptions' exclusions and knownAreas (string nodes) and uplinks; they must
  // outlive the classifier and stay unchanged while it is in use.
  AreaClassifier(const LinkedList& exclusions, const LinkedList& knownAreas,
                 const LinkedList& uplinks, bool junkUnknownFeeds);
  AreaClassifier(const AreaClassifier&) = delete;
  AreaClassifier& operator=(const AreaClassifier&) = delete;

  // tag: the message's AREA tag, or null when it has none (or its header did not load).
  [[nodiscard]] Classification classify(const char* tag, const FtnAddress& origin);

  // For tests and measurements: how many distinct tags and (tag, origin) pairs are remembered.
  [[nodiscard]] std::size_t rememberedTags() const { return tags_.size(); }
  [[nodiscard]] std::size_t rememberedUplinkAnswers() const { return uplinkAnswers_.size(); }

 private:
  struct AreaPattern {
    std::string pattern;  // without its "!" or "\" prefix
    bool excluding;
  };
  struct UplinkRule {
    const UplinkEntry* entry;
    FtnPattern address;
    std::vector<AreaPattern> patterns;
  };
  struct TagFacts {
    std::uint32_t id;  // numbers the tag for the uplink answers
    bool excluded;
    bool existing;
  };
  struct UplinkAnswer {
    int rule;  // index into rules_, -1 when no uplink offers the tag to this sender
    bool excluding;
  };
  struct UplinkKey {
    std::uint32_t tagId;
    FtnAddress origin;
  };
  struct UplinkKeyHash {
    std::size_t operator()(const UplinkKey& key) const;
  };
  struct UplinkKeyEqual {
    bool operator()(const UplinkKey& a, const UplinkKey& b) const;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using TagSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

  [[nodiscard]] TagFacts& factsOf(std::string_view tag);
  [[nodiscard]] UplinkAnswer uplinkAnswerOf(const TagFacts& facts, const char* tag,
                                            const FtnAddress& origin);
  [[nodiscard]] UplinkAnswer walkUplinks(const char* tag, const FtnAddress& origin) const;

  const LinkedList& exclusions_;
  bool junkUnknownFeeds_;
  TagSet knownTags_;
  std::vector<UplinkRule> rules_;
  TagMap<TagFacts> tags_;
  std::unordered_map<UplinkKey, UplinkAnswer, UplinkKeyHash, UplinkKeyEqual> uplinkAnswers_;
};

#endif
