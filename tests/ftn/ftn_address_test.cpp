// ftn_address_test.cpp: address pattern parsing, matching, ordering, defaults and texts.
#include "ftn/ftn_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dyn_string.h"
#include "ftn/domain_table.h"

using namespace quarix;

namespace {

// Checks FTN addresses from text to pattern and back to text. address() builds a plain address and
// parsed() a pattern; the tests pass these to the matching, ordering, default-filling and
// formatting functions and compare the results with fixed values. Domain names go through
// internDomain, which hands out one shared pointer per folded name, so domains can be compared by
// pointer. A net of kInvalidNet marks an address as unusable throughout: parsing sets it on
// failure, formatting gives an empty text for it, and fillDefaults ignores such a source.
FtnAddress address(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                   std::uint16_t point = 0, const char* domain = nullptr) {
  FtnAddress a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  a.domain = domain ? internDomain(domain) : nullptr;
  return a;
}

// A text that does not parse is reported but does not stop the test, so the caller then works with
// a pattern marked invalid.
FtnPattern parsed(const char* text, bool openPoint = false) {
  FtnPattern p;
  EXPECT_TRUE(parsePattern(text, openPoint, p)) << text;
  return p;
}

TEST(ParsePattern, TableOfTexts) {
  const struct {
    const char* text;
    // A part that the text leaves out is 0, except the node, which becomes 0xFFFF when its place
    // is there but empty, as in "2:250/" and ".5". A lone number is a node, so "2:250" gives zone
    // 2 and node 250, not net 250.
    std::uint16_t zone, net, node, point;
    const char* domain;
    std::uint16_t flags;
  } rows[] = {
      {"2:250/1", 2, 250, 1, 0, nullptr, 0x0001},
      {"2:250/1.0", 2, 250, 1, 0, nullptr, 0x0000},
      {"2:250/1.5", 2, 250, 1, 5, nullptr, 0x0000},
      {"2:250/1.", 2, 250, 1, 0, nullptr, 0x0000},
      {"2:250/1.*", 2, 250, 1, 0, nullptr, 0x0000},
      {"2:250/*", 2, 250, 0, 0, nullptr, 0x0003},
      {"2:250", 2, 0, 250, 0, nullptr, 0x0001},
      {"2:*", 2, 0, 0, 0, nullptr, 0x0007},
      {"*", 0, 0, 0, 0, nullptr, 0x000F},
      {"250/1", 0, 250, 1, 0, nullptr, 0x0001},
      {"5", 0, 0, 5, 0, nullptr, 0x0001},
      {"2:250/", 2, 250, 0xFFFF, 0, nullptr, 0x0001},
      {"2:*/1", 2, 0, 1, 0, nullptr, 0x0005},
      {".5", 0, 0, 0xFFFF, 5, nullptr, 0x0000},
      {"1.5", 0, 0, 1, 5, nullptr, 0x0000},
      {"2:250/1@FidoNet", 2, 250, 1, 0, "fidonet", 0x0001},
      {"2:250/1@*", 2, 250, 1, 0, nullptr, 0x0011},
      {"*@fidonet", 0, 0, 0, 0, "fidonet", 0x000F},
      {"!2:250/1", 2, 250, 1, 0, nullptr, 0x0021},
      {"MYBOSS", 0, 0, 0, 0, nullptr, 0x0101},
      {"myzone", 0, 0, 0, 0, nullptr, 0x4001},
      {"!MYHUB", 0, 0, 0, 0, nullptr, 0x0821},
      {"UNLISTED", 0, 0, 0, 0, nullptr, 0x0080},
      {"MYPOINTSX", 0, 0, 0, 0, nullptr, 0x0200},
      {"2:250/1xyz", 2, 250, 1, 0, nullptr, 0x0001},
      // The remaining keywords, and texts that only the state machine explains.
      {"MYAKA", 0, 0, 0, 0, nullptr, 0x0400},
      {"mynet", 0, 0, 0, 0, nullptr, 0x1001},
      {"MyRegion", 0, 0, 0, 0, nullptr, 0x2001},
      {"MYDOMAIN", 0, 0, 0, 0, nullptr, 0x8001},
      {"LISTED", 0, 0, 0, 0, nullptr, 0x0040},
      {"MYBOSS@fidonet", 0, 0, 0, 0, nullptr, 0x0101},  // a keyword takes no domain
      {"2:250/1@", 2, 250, 1, 0, nullptr, 0x0001},      // no usable domain characters
      {"2:250/1@.net", 2, 250, 1, 0, nullptr, 0x0001},
      {"2:250/1@Fido.Net", 2, 250, 1, 0, "fido", 0x0001},
      {"2:65537/1", 2, 1, 1, 0, nullptr, 0x0001},       // numbers are kept modulo 65536
      {"2:250-7/1", 2, 250, 1, 0, nullptr, 0x0001},     // "-7" is skipped with the number
      {"*:250/1", 0, 250, 1, 0, nullptr, 0x0009},
  };
  for (const auto& row : rows) {
    FtnPattern p;
    ASSERT_TRUE(parsePattern(row.text, false, p)) << row.text;
    EXPECT_EQ(p.zone, row.zone) << row.text;
    EXPECT_EQ(p.net, row.net) << row.text;
    EXPECT_EQ(p.node, row.node) << row.text;
    EXPECT_EQ(p.point, row.point) << row.text;
    EXPECT_EQ(p.flags, row.flags) << row.text;
    if (row.domain) {
      ASSERT_NE(p.domain, nullptr) << row.text;
      EXPECT_STREQ(p.domain, row.domain) << row.text;
    } else {
      // "2:250/1@*" also ends up here: its domain pointer is null as if none had been given, and
      // only flag 0x0010 tells the two apart.
      EXPECT_EQ(p.domain, nullptr) << row.text;
    }
  }
}

TEST(ParsePattern, InvalidTextsSetTheNetToFFFF) {
  // Net 65535 is refused because it is the invalid mark itself, and "-1" is refused as a net too.
  // Larger numbers wrap before they are used, which is why 65537 passes as net 1 in the table
  // above.
  for (const char* text : {"2:250:1", "2:250/1/2", "fido", "-5", "2:-1/0", "", "!", "2:65535/1"}) {
    FtnPattern p;
    EXPECT_FALSE(parsePattern(text, false, p)) << text;
    EXPECT_EQ(p.net, kInvalidNet) << text;
  }
  FtnPattern p;
  EXPECT_FALSE(parsePattern(nullptr, false, p));
}

// With openPoint set, "2:250/1." and "2:250/1.*" get flag 0x0001 and so cover the points of the
// node; without it they mean point 0 alone. Texts with no dot, or with a number after it, come out
// the same either way.
TEST(ParsePattern, OpenPointLeavesATrailingDotOrStarOpen) {
  for (const char* text : {"2:250/1.", "2:250/1.*"}) {
    EXPECT_EQ(parsed(text, true).flags, 0x0001) << text;
  }
  for (const char* text : {"2:250/1", "2:250/1.0", "2:250/1.5", "2:250/*", "*", ".5", "1.5"}) {
    EXPECT_EQ(parsed(text, true).flags, parsed(text, false).flags) << text;
  }
}

TEST(MatchPattern, WildcardsZoneZeroAndDomains) {
  const FtnPattern node = parsed("2:250/1");
  EXPECT_EQ(matchPattern(node, address(2, 250, 1)), 1);
  EXPECT_EQ(matchPattern(node, address(2, 250, 1, 3)), 1);
  // Zone 0 in the address counts as unknown and fits a pattern of zone 2, whereas zone 1 two lines
  // down does not.
  EXPECT_EQ(matchPattern(node, address(0, 250, 1)), 1);
  EXPECT_EQ(matchPattern(node, address(2, 250, 2)), 0);
  EXPECT_EQ(matchPattern(node, address(1, 250, 1)), 0);

  for (const char* text : {"2:250/1.0", "2:250/1.*"}) {
    const FtnPattern exact = parsed(text);
    EXPECT_EQ(matchPattern(exact, address(2, 250, 1)), 1) << text;
    EXPECT_EQ(matchPattern(exact, address(2, 250, 1, 3)), 0) << text;
  }

  const FtnPattern domained = parsed("2:250/1@fidonet");
  // An address without a domain fits a pattern that names one; only a different domain prevents
  // the match.
  EXPECT_EQ(matchPattern(domained, address(2, 250, 1)), 1);
  EXPECT_EQ(matchPattern(domained, address(2, 250, 1, 0, "FidoNet")), 1);
  EXPECT_EQ(matchPattern(domained, address(2, 250, 1, 0, "othernet")), 0);
  EXPECT_EQ(matchPattern(parsed("2:250/1@*"), address(2, 250, 1, 0, "othernet")), 1);

  // matchPattern does not apply the "!": it answers as for the plain pattern, so a caller that
  // wants the negation has to read flag 0x0020 and turn the result round itself.
  const FtnPattern negated = parsed("!2:250/1");
  for (const FtnAddress& a : {address(2, 250, 1), address(2, 250, 1, 3), address(2, 250, 2)}) {
    EXPECT_EQ(matchPattern(negated, a), matchPattern(node, a));
  }
  EXPECT_EQ(matchPattern(parsed("2:*"), address(2, 5020, 9, 9)), 1);
  EXPECT_EQ(matchPattern(parsed("2:*"), address(3, 5020, 9)), 0);
  EXPECT_EQ(matchPattern(parsed("*"), address(7, 1, 2, 3, "anynet")), 1);
}

// Stores the flags it is given in the caller's variable, so that the test can see what
// matchPattern passes on.
int resolverSaysYes(void* context, const FtnAddress&, std::uint16_t flags) {
  *static_cast<std::uint16_t*>(context) = flags;
  return 1;
}

// A keyword cannot be decided from the address alone. Without a resolver the result is -1, which
// is neither 0 nor 1 but would count as true in a plain condition; with one, the resolver's answer
// is returned.
TEST(MatchPattern, KeywordPatternsAreLeftToTheResolver) {
  for (const char* text : {"MYPOINTS", "MYBOSS", "MYAKA", "MYHUB", "MYNET", "MYREGION", "MYZONE",
                           "MYDOMAIN", "UNLISTED", "LISTED", "!MYHUB"}) {
    EXPECT_EQ(matchPattern(parsed(text), address(2, 250, 1)), -1) << text;
  }
  std::uint16_t seen = 0;
  EXPECT_EQ(matchPattern(parsed("MYHUB"), address(2, 250, 1), &seen, resolverSaysYes), 1);
  // The resolver receives the whole flag word: 0x0800 for MYHUB plus 0x0001 for the open point.
  EXPECT_EQ(seen, 0x0801);
}

TEST(CompareAddress, MissingDomainAndZoneZeroCompareEqual) {
  // A result of 0 does not mean that two addresses are identical: a part missing on one side is
  // passed over, and the remaining parts decide.
  EXPECT_EQ(compareAddress(address(2, 250, 1, 0, "fidonet"), address(2, 250, 1)), 0);
  EXPECT_EQ(compareAddress(address(2, 250, 1), address(0, 250, 1)), 0);
  EXPECT_EQ(compareAddress(address(2, 250, 1), address(2, 250, 1, 1)), -1);
  EXPECT_EQ(compareAddress(address(2, 250, 10), address(2, 250, 9)), 1);
  EXPECT_EQ(compareAddress(address(3, 1, 1), address(2, 250, 9)), 1);
  // The domain is compared before the zone: "alpha" sorts ahead of "beta" although zone 2 is above
  // zone 1.
  EXPECT_EQ(compareAddress(address(2, 250, 1, 0, "alpha"), address(1, 999, 9, 0, "beta")), -1);
  EXPECT_EQ(compareAddress(address(2, 65535, 1), address(2, 1, 1)), 1);  // unsigned
}

TEST(FillDefaults, FillsOnlyTheUnsetPartsFromAValidSource) {
  // Zone 0, net 0, kUnsetNode and a null domain count as unset. The point is not filled: it stays
  // 4 although the source has 9.
  FtnAddress a = address(0, 0, kUnsetNode, 4);
  fillDefaults(a, address(2, 250, 1, 9, "fidonet"));
  EXPECT_EQ(a.zone, 2);
  EXPECT_EQ(a.net, 250);
  EXPECT_EQ(a.node, 1);
  EXPECT_EQ(a.point, 4);
  EXPECT_EQ(a.domain, internDomain("fidonet"));

  FtnAddress untouched = address(0, 0, kUnsetNode, 4);
  fillDefaults(untouched, address(2, kInvalidNet, 1, 0, "fidonet"));
  EXPECT_EQ(untouched.zone, 0);
  EXPECT_EQ(untouched.net, 0);
  EXPECT_EQ(untouched.node, kUnsetNode);
  EXPECT_EQ(untouched.domain, nullptr);

  // Another domain stops the zone, and with it the net, from being filled.
  FtnAddress other = address(0, 0, 5, 0, "othernet");
  fillDefaults(other, address(2, 250, 1, 0, "fidonet"));
  EXPECT_EQ(other.zone, 0);
  EXPECT_EQ(other.net, 0);
  EXPECT_EQ(other.node, 5);
}

// Leading zero parts are dropped, but once a zone or net is written the parts up to the node
// follow, so zone 2 alone reads "2:0/0". A zero point is left out. The last row is the longest
// text without a domain, 23 characters; its net is 65534 because 65535 would give an empty text.
TEST(FormatAddress, LeavesOutWhatIsZeroInFront) {
  const struct {
    FtnAddress a;
    const char* text;
  } rows[] = {
      {address(2, 250, 1), "2:250/1"},
      {address(2, 250, 1, 7), "2:250/1.7"},
      {address(0, 250, 1), "250/1"},
      {address(0, 0, 5), "5"},
      {address(0, 0, 0, 3), ".3"},
      {address(2, 0, 0), "2:0/0"},
      {address(0, 0, 0), ""},
      {address(2, kInvalidNet, 1), ""},
      {address(65535, 65534, 65535, 65535), "65535:65534/65535.65535"},
  };
  for (const auto& row : rows) {
    const AddressText text = formatAddress(row.a);
    EXPECT_STREQ(text.c_str(), row.text);
    EXPECT_EQ(text.length, std::strlen(row.text));
  }
  EXPECT_STREQ(formatAddressWithDomain(address(2, 250, 1, 7, "fidonet")).c_str(), "2:250/1.7@fidonet");
  EXPECT_STREQ(formatAddressWithDomain(address(2, kInvalidNet, 1, 7, "fidonet")).c_str(), "");
  EXPECT_STREQ(formatAddressWithDomain(address(2, 250, 1)).c_str(), "2:250/1");

  DynString row("From ");
  ASSERT_TRUE(appendAddress(row, address(2, 250, 1, 7, "fidonet")));
  EXPECT_STREQ(row.text(), "From 2:250/1.7@fidonet");
  // An invalid address appends nothing and still counts as success, so true does not mean that the
  // row has grown.
  ASSERT_TRUE(appendAddress(row, address(2, kInvalidNet, 1)));
  EXPECT_STREQ(row.text(), "From 2:250/1.7@fidonet");
}

// Names are folded to lower case and end at the first character that cannot belong to one, so
// "FidoNet.org" shares the pointer of "fidonet". When nothing is left, as with ".net", the result
// is null rather than an empty name.
TEST(InternDomain, FoldsCutsAndSharesNames) {
  const char* lower = internDomain("fidonet");
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(internDomain("FIDONET"), lower);
  EXPECT_EQ(internDomain("FidoNet.org"), lower);
  EXPECT_EQ(internDomain("fidonetwork", 7), lower);
  EXPECT_EQ(internDomain(""), nullptr);
  EXPECT_EQ(internDomain(".net"), nullptr);
  EXPECT_EQ(internDomain(" net"), nullptr);
  EXPECT_EQ(internDomain("\x80net"), nullptr);
  EXPECT_EQ(internDomain(nullptr), nullptr);
  // The literal is split because "\x01cd" would be read as one long hex escape.
  EXPECT_STREQ(internDomain("Ab\x01" "cd"), "ab");

  const std::string seventy(70, 'Q');
  const char* cut = internDomain(seventy.c_str());
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(std::string(cut), std::string(64, 'q'));
  FtnPattern p;
  ASSERT_TRUE(parsePattern(("1:2/3@" + seventy).c_str(), false, p));
  // The parser has to cut the 70 characters to the same 64 and reach the same shared name, so the
  // pointers are equal, not just the texts.
  EXPECT_EQ(p.domain, cut);
}

}  // namespace
