// area_classifier.cpp: the decision table of the scan, with its answers remembered per tag.
#include "driver/area_classifier.h"

#include <cstring>

#include "config/uplink_entry.h"
#include "core/dyn_string.h"
#include "driver/safe_tag.h"
#include "ftn/wild_match.h"

namespace quarix {

namespace {

// The patterns of the exclusion list match with case folding and without prefix rules.
constexpr bool kFold = true;

// RunOptions' uplinks list owns its entries through OwnedNode<UplinkEntry>.
const UplinkEntry& uplinkEntryOf(const ListNode& node) {
  return *static_cast<const OwnedNode<UplinkEntry>&>(node).pointer;
}

}  // namespace

AreaClassifier::AreaClassifier(const LinkedList& exclusions, const LinkedList& knownAreas,
                               const LinkedList& uplinks, bool junkUnknownFeeds)
    : exclusions_(exclusions), knownAreas_(knownAreas), uplinks_(uplinks),
      junkUnknownFeeds_(junkUnknownFeeds) {
  for (const ListNode* node = knownAreas.head(); node != nullptr; node = node->next()) {
    // Up to the first NUL, as the string comparison of the known tags sees them.
    const std::string_view tag(static_cast<const StringNode*>(node)->value.text());
    if (knownTags_.find(tag) == nullptr && knownTags_.insert(tag, true) == nullptr) {
      knownTagsComplete_ = false;
      knownTags_.clear();
      break;
    }
  }
}

bool AreaClassifier::isKnown(std::string_view tag) const {
  if (knownTagsComplete_) return knownTags_.find(tag) != nullptr;
  for (const ListNode* node = knownAreas_.head(); node != nullptr; node = node->next()) {
    if (std::strcmp(static_cast<const StringNode*>(node)->value.text(), tag.data()) == 0) return true;
  }
  return false;
}

AreaClassifier::TagFacts AreaClassifier::factsOf(std::string_view tag) {
  if (const TagFacts* found = tags_.find(tag)) return *found;

  // The same walks the table is defined by, once per distinct tag.
  bool excluded = false;
  for (const ListNode* node = exclusions_.head(); node != nullptr; node = node->next()) {
    if (wildMatch(tag.data(), static_cast<const StringNode*>(node)->value.text(), kFold) != 0) {
      excluded = true;
      break;
    }
  }
  TagFacts facts{static_cast<std::uint32_t>(tags_.size()), excluded, isKnown(tag)};
  if (tags_.insert(tag, facts) == nullptr) facts.id = kUnnumberedTag;
  return facts;
}

AreaClassifier::UplinkAnswer AreaClassifier::walkUplinks(const char* tag,
                                                         const FtnAddress& origin) const {
  for (const ListNode* node = uplinks_.head(); node != nullptr; node = node->next()) {
    const UplinkEntry& entry = uplinkEntryOf(*node);
    // Context 0 and no resolver: keyword patterns stay undecided (-1), which counts as a match.
    if (matchPattern(entry.address, origin, nullptr, nullptr) == 0) continue;
    for (const ListNode* p = entry.areaPatterns.head(); p != nullptr; p = p->next()) {
      const char* text = static_cast<const StringNode*>(p)->value.text();
      // "\" quotes the pattern's first character, "!" makes it an excluding pattern.
      const bool excluding = text[0] == '!';
      const char* pattern = text[0] == '\\' || excluding ? text + 1 : text;
      if (wildMatch(tag, pattern, kFold) != 0) return UplinkAnswer{&entry, excluding};
    }
  }
  return UplinkAnswer{nullptr, false};
}

AreaClassifier::UplinkAnswer AreaClassifier::uplinkAnswerOf(const TagFacts& facts,
                                                            const char* tag,
                                                            const FtnAddress& origin) {
  if (uplinks_.head() == nullptr) return UplinkAnswer{nullptr, false};
  if (facts.id == kUnnumberedTag) return walkUplinks(tag, origin);
  // The key: the tag's number and the origin's fields, as bytes.
  char key[sizeof facts.id + 4 * sizeof(std::uint16_t) + sizeof origin.domain];
  char* at = key;
  const auto put = [&at](const void* field, std::size_t size) {
    std::memcpy(at, field, size);
    at += size;
  };
  put(&facts.id, sizeof facts.id);
  put(&origin.zone, sizeof origin.zone);
  put(&origin.net, sizeof origin.net);
  put(&origin.node, sizeof origin.node);
  put(&origin.point, sizeof origin.point);
  put(&origin.domain, sizeof origin.domain);
  const std::string_view bytes(key, sizeof key);
  if (const UplinkAnswer* found = uplinkAnswers_.find(bytes)) return *found;
  const UplinkAnswer answer = walkUplinks(tag, origin);
  (void)uplinkAnswers_.insert(bytes, answer);  // not remembered: worked out again next time
  return answer;
}

Classification AreaClassifier::classify(const char* tag, const FtnAddress& origin) {
  Classification result;
  result.sender = origin;
  const std::size_t length = usableAreaTagLength(tag);
  if (length == 0) {
    result.disposable = true;
    return result;
  }
  result.tag = tag;
  result.tagLength = length;

  const TagFacts facts = factsOf(std::string_view(tag, length));
  result.tagNumber = facts.id;
  if (facts.excluded) {
    result.disposable = true;
    return result;
  }
  if (facts.existing) {
    result.existing = true;
    result.disposable = junkUnknownFeeds_;
    return result;
  }

  const UplinkAnswer answer = uplinkAnswerOf(facts, tag, origin);
  if (answer.entry == nullptr) return result;
  result.uplink = answer.entry;
  fillDefaults(result.sender, answer.entry->address);
  result.disposable = answer.excluding;
  return result;
}

}  // namespace quarix
