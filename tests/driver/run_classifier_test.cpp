// run_classifier_test.cpp: the decision table of the scan, without a message base.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/uplink_entry.h"
#include "core/linked_list.h"
#include "driver/area_classifier.h"
#include "driver/safe_tag.h"
#include "ftn/wild_match.h"

using namespace quarix;

namespace {

// Checks how an area tag and its sender are judged: disposed of, already existing, offered by an
// uplink, or unknown. Lists holds the three lists an AreaClassifier is built over, and wordOf
// reduces its answer to one word to compare. The tests cover the order of the rules, the filling
// in of an incomplete sender, tags refused outright, and agreement of remembered answers with
// plain walks over the lists.
FtnAddress address(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                   std::uint16_t point = 0) {
  FtnAddress a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  return a;
}

// Fill the lists before building a classifier over them. Entries keep their order, which decides
// between uplinks that both fit.
struct Lists {
  LinkedList exclusions, knownAreas, uplinks;

  void exclude(const char* pattern) { ASSERT_TRUE(exclusions.appendString(DynString(pattern))); }
  void known(const char* tag) { ASSERT_TRUE(knownAreas.appendString(DynString(tag))); }
  const UplinkEntry* uplink(const char* pattern, std::vector<const char*> areas) {
    auto* entry = new UplinkEntry;
    // EXPECT, not ASSERT: the fatal form returns without a value and so compiles only in void
    // functions such as exclude and known.
    EXPECT_TRUE(parsePattern(pattern, false, entry->address)) << pattern;
    for (const char* a : areas) EXPECT_TRUE(entry->areaPatterns.appendString(DynString(a)));
    EXPECT_TRUE(appendOwned(uplinks, entry));
    return entry;
  }
};

enum class Word { disposed, existing, unknown, added };

Word wordOf(const Classification& c) {
  // Tested first because an area refused by an uplink's "!" pattern carries that uplink too, and
  // would otherwise read as added.
  if (c.disposable) return Word::disposed;
  if (c.existing) return Word::existing;
  return c.uplink != nullptr ? Word::added : Word::unknown;
}

TEST(AreaClassifierTest, DecisionTableInItsOrder) {
  Lists lists;
  lists.exclude("*.SPAM");
  lists.exclude("!X");  // no prefix rules in the exclusion list: "!" is an ordinary character
  lists.known("FIDONEWS");
  lists.known("RU.SPAM");
  lists.known("R50.SYSOP");
  // Must come before "2:*": 2:5020/52 fits both, and RU.LINUX from there is expected to go to this
  // one.
  const UplinkEntry* first = lists.uplink("2:5020/52", {"!TEST.*", "RU.*", "FIDO*", "\\!BANG"});
  const UplinkEntry* second = lists.uplink("2:*", {"SU.*", "RU.*"});
  const UplinkEntry* keyword = lists.uplink("MYBOSS", {"BOSS.*"});
  lists.uplink("3:*", {});  // no patterns: never matches

  struct Case {
    const char* tag;
    FtnAddress origin;
    bool junkUnknownFeeds;
    Word word;
    const UplinkEntry* uplink;
  };
  const FtnAddress up = address(2, 5020, 52), other = address(2, 5030, 1), far = address(1, 2, 3);
  // "fidonews" misses the known tag FIDONEWS, which is compared by case, then meets the pattern
  // FIDO*, which folds case, and so is added. From 1:2/3 the numeric patterns fail and only the
  // keyword entry is left: it offers BOSS.X but not SU.GENERAL.
  const Case cases[] = {
      {nullptr, up, false, Word::disposed, nullptr},          // no AREA item
      {"RU.SPAM", up, false, Word::disposed, nullptr},        // excluded beats known
      {"ru.spam", up, false, Word::disposed, nullptr},        // exclusions fold case
      {"!X", up, false, Word::disposed, nullptr},
      {"FIDONEWS", up, false, Word::existing, nullptr},
      {"FIDONEWS", up, true, Word::disposed, nullptr},        // -u: existing feeds are junk
      {"fidonews", up, false, Word::added, first},            // known tags: case-sensitive
      {"R50.SYSOP", up, false, Word::existing, nullptr},      // never looked up among uplinks
      {"TEST.X", up, false, Word::disposed, first},           // the uplink's "!" pattern
      {"RU.LINUX", up, false, Word::added, first},
      {"RU.LINUX", other, false, Word::added, second},        // first uplink whose address fits
      {"!BANG", up, false, Word::added, first},               // "\" escapes the "!"
      {"SU.GENERAL", far, false, Word::unknown, nullptr},
      {"BOSS.X", far, false, Word::added, keyword},           // undecided counts as a match
      {"ALT.BINARIES", up, false, Word::unknown, nullptr},
  };
  for (bool fresh : {true, false}) {
    // A fresh classifier per case and one that has seen every case before must agree.
    AreaClassifier shared(lists.exclusions, lists.knownAreas, lists.uplinks, false);
    // The junkUnknownFeeds choice is fixed at construction, so each setting needs its own
    // long-lived classifier. In the second round every tag has been seen before, and RU.LINUX must
    // still give different uplinks for its two senders.
    AreaClassifier sharedU(lists.exclusions, lists.knownAreas, lists.uplinks, true);
    for (int round = 0; round < 2; ++round) {
      for (const Case& c : cases) {
        AreaClassifier own(lists.exclusions, lists.knownAreas, lists.uplinks, c.junkUnknownFeeds);
        AreaClassifier& classifier = fresh ? own : (c.junkUnknownFeeds ? sharedU : shared);
        const Classification r = classifier.classify(c.tag, c.origin);
        const std::string name = c.tag ? c.tag : "(none)";
        EXPECT_EQ(wordOf(r), c.word) << name;
        EXPECT_EQ(r.uplink, c.uplink) << name;
        EXPECT_EQ(r.tag, c.tag) << name;
      }
    }
  }
}

TEST(AreaClassifierTest, SenderTakesWhatItLacksFromTheMatchedUplink) {
  Lists lists;
  lists.uplink("2:5020/52", {"*"});
  AreaClassifier classifier(lists.exclusions, lists.knownAreas, lists.uplinks, false);
  // Zone 0 is a missing zone: it fits the uplink 2:5020/52, and the sender comes back as
  // 2:5020/52.
  const Classification r = classifier.classify("RU.LINUX", address(0, 5020, 52));
  ASSERT_NE(r.uplink, nullptr);
  EXPECT_EQ(r.sender.zone, 2);
  EXPECT_EQ(r.sender.net, 5020);
  EXPECT_EQ(r.sender.node, 52);
  // An area no uplink offers keeps the sender as read.
  Lists none;
  AreaClassifier bare(none.exclusions, none.knownAreas, none.uplinks, false);
  EXPECT_EQ(bare.classify("RU.LINUX", address(0, 5020, 52)).sender.zone, 0);
}

TEST(AreaClassifierTest, TagsThatCouldChangeTheConfigurationCountAsNoTag) {
  Lists lists;
  // Matches none of the tags below, so a disposable answer there can come only from the tag's own
  // form.
  lists.exclude("NOTHING");
  lists.uplink("*", {"*"});  // would otherwise add every one of them
  AreaClassifier classifier(lists.exclusions, lists.knownAreas, lists.uplinks, false);
  // One character beyond the limit is refused; the next string, exactly at the limit, must pass.
  const std::string tooLong(static_cast<std::size_t>(DynString::kMaxLength) + 1, 'A');
  const std::string longest(static_cast<std::size_t>(DynString::kMaxLength), 'A');
  const std::vector<std::string> refused = {
      "RU.X,/etc/passwd", "A\tB", "A\nEchoArea X /y", "A;B", "A=B", "A\x7f", "\x1b[2J",
      "A\x01", tooLong, ""};
  for (const std::string& tag : refused) {
    const Classification r = classifier.classify(tag.c_str(), address(2, 1, 1));
    EXPECT_TRUE(r.disposable) << tag.substr(0, 20);
    EXPECT_EQ(r.tag, nullptr) << tag.substr(0, 20);
    EXPECT_FALSE(usableAreaTag(tag.c_str()));
  }
  // Bytes from 0x80 up are accepted, though DEL (0x7f) and the control characters above are not.
  for (const std::string& tag : {std::string("RU.LINUX"), std::string("A-B_C!#$%"),
                                 std::string("\x80\xff"), longest}) {
    const Classification r = classifier.classify(tag.c_str(), address(2, 1, 1));
    EXPECT_FALSE(r.disposable) << tag.substr(0, 20);
    EXPECT_NE(r.uplink, nullptr);
  }
}

// The remembered answers must be those of the plain walks over the lists, whatever order
// tags and senders come in.
TEST(AreaClassifierTest, RememberedAnswersAgreeWithTheWalksOverTheLists) {
  Lists lists;
  const char* exclusions[] = {"*.SPAM", "JUNK.*", "[AB]?.X*"};
  for (const char* p : exclusions) lists.exclude(p);
  for (int i = 0; i < 40; i += 3) lists.known(("AREA" + std::to_string(i)).c_str());
  // The order of patterns matters: AREA13 from 2:5020/3 meets "!AREA1*" before "AREA*" and is
  // disposed of, while from 2:2/3 it passes on to the next uplink, whose "A*" adds it.
  lists.uplink("2:5020/*", {"!AREA1*", "AREA*", "B*"});
  lists.uplink("2:*", {"A*"});
  lists.uplink("1:2/3.*", {"*"});
  AreaClassifier classifier(lists.exclusions, lists.knownAreas, lists.uplinks, false);

  // The rules written as plain walks: exclusions, known areas, then uplinks in list order, with
  // nothing kept between calls.
  auto reference = [&](const std::string& tag, const FtnAddress& origin) {
    for (const ListNode* n = lists.exclusions.head(); n; n = n->next()) {
      if (wildMatch(tag.c_str(), static_cast<const StringNode*>(n)->value.text(), true)) {
        return std::pair<Word, const UplinkEntry*>(Word::disposed, nullptr);
      }
    }
    for (const ListNode* n = lists.knownAreas.head(); n; n = n->next()) {
      if (static_cast<const StringNode*>(n)->value.equals(tag.c_str())) {
        return std::pair<Word, const UplinkEntry*>(Word::existing, nullptr);
      }
    }
    for (const ListNode* n = lists.uplinks.head(); n; n = n->next()) {
      const UplinkEntry* e = static_cast<const OwnedNode<UplinkEntry>*>(n)->pointer;
      // Only 0 rules an entry out; an undecided match is nonzero and goes on to the area patterns.
      if (matchPattern(e->address, origin) == 0) continue;
      for (const ListNode* p = e->areaPatterns.head(); p; p = p->next()) {
        const char* text = static_cast<const StringNode*>(p)->value.text();
        const bool excluding = text[0] == '!';
        // Drops the marker after "!" has been noted, so "\\!BANG" is matched as the plain pattern
        // "!BANG".
        if (text[0] == '!' || text[0] == '\\') ++text;
        if (wildMatch(tag.c_str(), text, true)) {
          // The first pattern that fits decides, even an excluding one; later patterns and uplinks
          // are not asked.
          return std::pair<Word, const UplinkEntry*>(excluding ? Word::disposed : Word::added, e);
        }
      }
    }
    return std::pair<Word, const UplinkEntry*>(Word::unknown, nullptr);
  };

  // The fixed seed makes a failure repeatable with the same build.
  std::mt19937 random(7);
  const char* stems[] = {"AREA", "area", "B", "BX.X", "A.SPAM", "JUNK.", "Q"};
  for (int i = 0; i < 20000; ++i) {
    const std::string tag = stems[random() % 7] + std::to_string(random() % 25);
    // 3 zones, 2 nets and 2 points make 12 senders; with 175 tags that is at most 2,100 pairs, so
    // 20,000 draws repeat many of them and exercise remembered answers.
    const FtnAddress origin = address(static_cast<std::uint16_t>(random() % 3),
                                      random() % 2 ? 5020 : 2, static_cast<std::uint16_t>(3),
                                      static_cast<std::uint16_t>(random() % 2));
    const auto [word, uplink] = reference(tag, origin);
    const Classification r = classifier.classify(tag.c_str(), origin);
    ASSERT_EQ(wordOf(r), word) << tag << " from zone " << origin.zone << " net " << origin.net;
    ASSERT_EQ(r.uplink, uplink) << tag;
  }
  // What is remembered may grow with the distinct tags, at most 175 here, not with messages or
  // senders.
  EXPECT_LE(classifier.rememberedTags(), 7u * 25u);
}

}  // namespace
