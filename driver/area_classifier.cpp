// area_classifier.cpp: the decision table of the scan, with its answers remembered per tag.
#include "driver/area_classifier.h"

#include "config/uplink_entry.h"
#include "core/dyn_string.h"
#include "driver/safe_tag.h"
#include "ftn/wild_match.h"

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
    : exclusions_(exclusions), junkUnknownFeeds_(junkUnknownFeeds) {
  knownTags_.reserve(knownAreas.count());
  for (const ListNode* node = knownAreas.head(); node != nullptr; node = node->next()) {
    // Up to the first NUL, as the string comparison of the known tags sees them.
    knownTags_.emplace(static_cast<const StringNode*>(node)->value.text());
  }

  rules_.reserve(uplinks.count());
  for (const ListNode* node = uplinks.head(); node != nullptr; node = node->next()) {
    const UplinkEntry& entry = uplinkEntryOf(*node);
    UplinkRule rule{&entry, entry.address, {}};
    for (const ListNode* p = entry.areaPatterns.head(); p != nullptr; p = p->next()) {
      const char* text = static_cast<const StringNode*>(p)->value.text();
      if (text[0] == '\\') {
        rule.patterns.push_back({text + 1, false});
      } else if (text[0] == '!') {
        rule.patterns.push_back({text + 1, true});
      } else {
        rule.patterns.push_back({text, false});
      }
    }
    rules_.push_back(std::move(rule));
  }
}

AreaClassifier::TagFacts& AreaClassifier::factsOf(std::string_view tag) {
  if (TagFacts* found = tags_.find(tag)) return *found;

  // The same walks the table is defined by, once per distinct tag.
  const std::string text(tag);
  bool excluded = false;
  for (const ListNode* node = exclusions_.head(); node != nullptr; node = node->next()) {
    if (wildMatch(text.c_str(), static_cast<const StringNode*>(node)->value.text(), kFold) != 0) {
      excluded = true;
      break;
    }
  }
  const bool existing = knownTags_.find(tag) != knownTags_.end();
  const auto id = static_cast<std::uint32_t>(tags_.size());
  return tags_.insert(tag, TagFacts{id, excluded, existing});
}

AreaClassifier::UplinkAnswer AreaClassifier::walkUplinks(const char* tag,
                                                         const FtnAddress& origin) const {
  for (std::size_t index = 0; index < rules_.size(); ++index) {
    const UplinkRule& rule = rules_[index];
    // Context 0 and no resolver: keyword patterns stay undecided (-1), which counts as a match.
    if (matchPattern(rule.address, origin, nullptr, nullptr) == 0) continue;
    for (const AreaPattern& pattern : rule.patterns) {
      if (wildMatch(tag, pattern.pattern.c_str(), kFold) != 0) {
        return UplinkAnswer{static_cast<int>(index), pattern.excluding};
      }
    }
  }
  return UplinkAnswer{-1, false};
}

std::size_t AreaClassifier::UplinkKeyHash::operator()(const UplinkKey& key) const {
  std::uint64_t packed = key.origin.zone;
  packed = (packed << 16) | key.origin.net;
  packed = (packed << 16) | key.origin.node;
  packed = (packed << 16) | key.origin.point;
  const std::size_t h = std::hash<std::uint64_t>{}(packed);
  return h ^ (std::hash<std::uint32_t>{}(key.tagId) * 0x9E3779B97F4A7C15ull) ^
         std::hash<const void*>{}(key.origin.domain);
}

bool AreaClassifier::UplinkKeyEqual::operator()(const UplinkKey& a, const UplinkKey& b) const {
  return a.tagId == b.tagId && a.origin.zone == b.origin.zone && a.origin.net == b.origin.net &&
         a.origin.node == b.origin.node && a.origin.point == b.origin.point &&
         a.origin.domain == b.origin.domain;
}

AreaClassifier::UplinkAnswer AreaClassifier::uplinkAnswerOf(const TagFacts& facts,
                                                            const char* tag,
                                                            const FtnAddress& origin) {
  if (rules_.empty()) return UplinkAnswer{-1, false};
  const UplinkKey key{facts.id, origin};
  auto found = uplinkAnswers_.find(key);
  if (found != uplinkAnswers_.end()) return found->second;
  const UplinkAnswer answer = walkUplinks(tag, origin);
  uplinkAnswers_.emplace(key, answer);
  return answer;
}

Classification AreaClassifier::classify(const char* tag, const FtnAddress& origin) {
  Classification result;
  result.sender = origin;
  if (!usableAreaTag(tag)) {
    result.disposable = true;
    return result;
  }
  result.tag = tag;

  const TagFacts& facts = factsOf(tag);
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
  if (answer.rule < 0) return result;
  const UplinkRule& rule = rules_[static_cast<std::size_t>(answer.rule)];
  result.uplink = rule.entry;
  fillDefaults(result.sender, rule.address);
  result.disposable = answer.excluding;
  return result;
}
