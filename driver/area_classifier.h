// area_classifier.h: AreaClassifier, the decision table that sorts a BAD_MSGS message.
#ifndef QUARIX_DRIVER_AREA_CLASSIFIER_H
#define QUARIX_DRIVER_AREA_CLASSIFIER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/linked_list.h"
#include "driver/tag_map.h"
#include "ftn/ftn_address.h"

namespace quarix {

struct UplinkEntry;

// What the decision table made of one message.
struct Classification {
  bool disposable = false;  // goes to the junk handling; otherwise it is counted
  bool existing = false;    // the tag is one of the known areas
  // The tag the rest of the run may use, or null: no AREA item, or a tag that is not usable
  // (usableAreaTag, driver/safe_tag.h). A null tag is always disposable and is shown as "UNKNOWN".
  const char* tag = nullptr;
  std::size_t tagLength = 0;  // of a tag that is not null
  // The classifier's number for the tag: within one classifier the same number always stands
  // for the same bytes of a tag, and no two tags share one (kUnnumberedTag: none was given,
  // for want of memory or for want of a tag).
  std::uint32_t tagNumber = kUnnumberedTag;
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
  struct TagFacts {
    std::uint32_t id;  // numbers the tag (tagNumber); kUnnumberedTag when it is not remembered
    bool excluded;
    bool existing;
  };
  struct UplinkAnswer {
    const UplinkEntry* entry;  // null when no uplink offers the tag to this sender
    bool excluding;
  };
  // A tag's bytes, followed by the NUL that ends them (the pattern matches read up to it).
  [[nodiscard]] TagFacts factsOf(std::string_view tag);
  [[nodiscard]] bool isKnown(std::string_view tag) const;
  [[nodiscard]] UplinkAnswer uplinkAnswerOf(const TagFacts& facts, const char* tag,
                                            const FtnAddress& origin);
  [[nodiscard]] UplinkAnswer walkUplinks(const char* tag, const FtnAddress& origin) const;

  // Memory that cannot be had only costs speed: an answer that cannot be remembered is
  // worked out again by the walks, and a known-tag set that could not be built completely is
  // replaced by the walk over the known areas.
  const LinkedList& exclusions_;
  const LinkedList& knownAreas_;
  const LinkedList& uplinks_;
  bool junkUnknownFeeds_;
  bool knownTagsComplete_ = true;
  TagMap<bool> knownTags_;
  TagMap<TagFacts> tags_;
  TagMap<UplinkAnswer> uplinkAnswers_;  // by the bytes of the tag's id and the origin address
};

}  // namespace quarix

#endif
