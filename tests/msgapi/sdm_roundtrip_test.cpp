// sdm_roundtrip_test.cpp: the *.MSG driver's header, kludge and text conversions, numbering,
// area creation, locking and error codes.
#include <gtest/gtest.h>

#include "sdm_test_util.h"

using namespace sdmtest;

namespace {

// Joined with + rather than written inside literals, because a hex escape takes every hex digit
// after it: "\x01AREA" would read 01A as one value.
const std::string kSoh(1, '\x01');

// Gives each test its own folder and at most one area handle that is closed for it. Areas a test
// opens through MsgOpenArea directly are not tracked here, so the test must close them itself.
class SdmArea : public ::testing::Test {
 protected:
  // A close that is refused, for instance because a test left a message handle open, fails the
  // test here.
  void TearDown() override {
    if (area_) {
      EXPECT_EQ(MsgCloseArea(area_), 0);
    }
  }
  // The result is stored even when it is null, so a failed open leaves nothing for TearDown to
  // close. Calling this again without closing loses the earlier handle; reopen() closes it first.
  HAREA open(word type = MSGTYPE_SDM, word mode = MSGAREA_CRIFNEC) {
    area_ = MsgOpenArea(dir_.path().c_str(), mode, type);
    return area_;
  }
  // The new handle knows just what it finds in the folder, so this tests what survives on disk. A
  // failed ASSERT in here returns from this helper alone, and the calling test goes on.
  void reopen(word type = MSGTYPE_SDM) {
    if (area_) {
      ASSERT_EQ(MsgCloseArea(area_), 0);
    }
    area_ = nullptr;
    ASSERT_NE(open(type), nullptr);
  }
  // Reads the raw bytes past the API, so the batch must have ended before; until then a new
  // message has no name in the folder.
  std::string file(const std::string& name) { return readFile(dir_ / name); }

  TempDir dir_;
  // Null means no area is open; TearDown and reopen() both rely on that.
  HAREA area_ = nullptr;
};

// Checks one message twice: as bytes at fixed offsets in the file, then as the fields a read gives
// back. Both zones equal the default of 2 and just the sender has a point, so a single address
// kludge, FMPT, is expected.
TEST_F(SdmArea, HeaderFieldsControlAndTextRoundTrip) {
  startApi(2);
  ASSERT_NE(open(), nullptr);
  Msg m;
  m.from = std::string(40, 'F');  // longer than the field: 35 bytes stay
  m.to = "Sysop";
  m.subj = "Re: \xE0\xE1 high bytes";
  m.attr = MSGPRIVATE | MSGLOCAL | MSGSCANNED | MSGUID;  // the Squish-only bits cannot be kept
  m.orig = NETADDR{2, 5020, 1, 7};
  m.dest = NETADDR{2, 5030, 830, 0};
  m.replyto = 0x12345;  // 16 bits in the file
  m.reply0 = 42;
  m.ctrl = kSoh + "MSGID: 2:5020/1.7 4f903477" + kSoh + "PID: test";
  m.text = "First line\rSecond line\r";
  ASSERT_EQ(create(area_, m), 0);
  // A create is answered while its message still waits in the batch; without this the folder would
  // be listed empty.
  endBatch(area_);
  ASSERT_EQ(listNames(dir_.path()), std::vector<std::string>{"2.msg"});

  std::string raw = file("2.msg");
  ASSERT_GE(raw.size(), 190u);
  // The field is 36 bytes wide and the last one is kept for the NUL, so 40 letters are cut to 35.
  EXPECT_EQ(raw.substr(0, 36), std::string(35, 'F') + '\0');
  EXPECT_EQ(raw.substr(36, 36), "Sysop" + std::string(31, '\0'));  // zero after the NUL
  EXPECT_EQ(raw.substr(144, 20), "19 Apr 12  19:51:02" + std::string(1, '\0'));
  // Two little-endian words, date then time. 0x4093 is year 32 after 1980, month 4, day 19; 0x9E61
  // is 19:51 and 1 two-second unit, the same moment as the date text.
  EXPECT_EQ(raw.substr(176, 4), std::string("\x93\x40\x61\x9E", 4));  // Opus date written
  // Each control item becomes a line ending in CR, and the added FMPT goes before the caller's
  // items. The text follows directly, closed by one NUL.
  EXPECT_EQ(raw.substr(190), kSoh + "FMPT 7\r" + kSoh + "MSGID: 2:5020/1.7 4f903477\r" + kSoh +
                                 "PID: test\r" + "First line\rSecond line\r" + std::string(1, '\0'));

  ReadBack r = readMsg(area_, 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::string(r.x.from), std::string(35, 'F'));
  EXPECT_STREQ(r.x.to, "Sysop");
  EXPECT_STREQ(r.x.subj, m.subj.c_str());
  EXPECT_EQ(dword{r.x.attr}, MSGPRIVATE | MSGLOCAL);
  NETADDR o = r.x.orig, d = r.x.dest;
  EXPECT_EQ(o.zone, 2);
  EXPECT_EQ(o.net, 5020);
  EXPECT_EQ(o.node, 1);
  EXPECT_EQ(o.point, 7);
  EXPECT_EQ(d.zone, 2);
  EXPECT_EQ(d.net, 5030);
  EXPECT_EQ(d.node, 830);
  EXPECT_EQ(d.point, 0);
  MSGSTAMP w = r.x.date_written, a = r.x.date_arrived;
  EXPECT_EQ(w.date, 0x4093);
  EXPECT_EQ(w.time, 0x9E61);
  EXPECT_EQ(a.date, 0x4094);
  // The field keeps the low 16 bits: 0x12345 becomes 0x2345.
  EXPECT_EQ(dword{r.x.replyto}, 0x2345u);
  EXPECT_EQ(dword{r.x.replies[0]}, 42u);
  EXPECT_STREQ(r.x.ftsc_date, "19 Apr 12  19:51:02");
  // The kludge added by the write stays in the control information besides setting the point, so
  // what is read back is longer than what was given.
  EXPECT_EQ(r.ctrl, kSoh + "FMPT 7" + m.ctrl);
  EXPECT_EQ(r.text, m.text);
  // Both lengths count one terminating NUL.
  EXPECT_EQ(r.textLen, m.text.size() + 1);
  EXPECT_EQ(r.ctrlLen, r.ctrl.size() + 1);
  // The message's UID is its file number, here that of 2.msg, while its position in the area is 1.
  EXPECT_EQ(r.uid, 2u);
}

// Which address kludges a write adds, and the control information a read gives back.
struct WriteCase {
  const char* name;
  // With MSGTYPE_ECHO set the write adds no address kludges; without it they depend on the
  // addresses and the control items.
  word type;
  NETADDR orig, dest;
  std::string ctrl;
  std::string lines;     // expected kludge lines at offset 190
  std::string readCtrl;  // expected control information on reading back
  // Zone and point are what the test compares; the nets and nodes in these addresses are not
  // checked.
  NETADDR readOrig, readDest;
};

// Each case is written, compared byte for byte from offset 190, then read back. Zones and points
// survive through kludge lines alone: where none is written, as for an AREA item or an echo area,
// the sender 1:10/1.5 comes back with the default zone 2 and point 0.
TEST_F(SdmArea, WriteConversionTable) {
  const std::string S = kSoh;
  // An AREA item loses its SOH on disk and regains it on reading, wherever it stands among the
  // items. INTL names the destination before the origin, and the order of added lines is INTL,
  // FMPT, TOPT, then the caller's items.
  const WriteCase cases[] = {
      {"area item: bare line, no address kludges", MSGTYPE_SDM, {1, 10, 1, 5}, {3, 30, 3, 6},
       S + "AREA:FIDO.TEST" + S + "MSGID: 1:10/1 1", "AREA:FIDO.TEST\r" + S + "MSGID: 1:10/1 1\r",
       S + "AREA:FIDO.TEST" + S + "MSGID: 1:10/1 1", {2, 10, 1, 0}, {2, 30, 3, 0}},
      {"netmail zones differ: INTL, FMPT, TOPT", MSGTYPE_SDM, {1, 10, 1, 5}, {3, 30, 3, 6}, S + "MSGID: x",
       S + "INTL 3:30/3 1:10/1\r" + S + "FMPT 5\r" + S + "TOPT 6\r" + S + "MSGID: x\r",
       S + "INTL 3:30/3 1:10/1" + S + "FMPT 5" + S + "TOPT 6" + S + "MSGID: x", {1, 10, 1, 5}, {3, 30, 3, 6}},
      {"default zones, no points: nothing added", MSGTYPE_SDM, {2, 10, 1, 0}, {2, 30, 3, 0}, S + "MSGID: x",
       S + "MSGID: x\r", S + "MSGID: x", {2, 10, 1, 0}, {2, 30, 3, 0}},
      {"kludges already present are not duplicated", MSGTYPE_SDM, {1, 10, 1, 5}, {3, 30, 3, 6},
       S + "INTL 3:30/3 1:10/1" + S + "FMPT 5" + S + "TOPT 6",
       S + "INTL 3:30/3 1:10/1\r" + S + "FMPT 5\r" + S + "TOPT 6\r",
       S + "INTL 3:30/3 1:10/1" + S + "FMPT 5" + S + "TOPT 6", {1, 10, 1, 5}, {3, 30, 3, 6}},
      {"echo area: no address kludges", MSGTYPE_SDM | MSGTYPE_ECHO, {1, 10, 1, 5}, {3, 30, 3, 6},
       S + "MSGID: x", S + "MSGID: x\r", S + "MSGID: x", {2, 10, 1, 0}, {2, 30, 3, 0}},
      {"no control information", MSGTYPE_SDM, {2, 10, 1, 0}, {2, 30, 3, 0}, "", "", "", {2, 10, 1, 0},
       {2, 30, 3, 0}},
      // An empty item is a line of just SOH and reads back as itself: whoever stops at it
      // (the program takes "\x01\x01AREA:X" for no tag) sees the same in the copy.
      {"empty first item kept, AREA not first", MSGTYPE_SDM, {2, 10, 1, 0}, {2, 30, 3, 0},
       S + S + "TID: t" + S + "AREA:X", S + "\r" + S + "TID: t\rAREA:X\r", S + S + "TID: t" + S + "AREA:X",
       {2, 10, 1, 0}, {2, 30, 3, 0}},
      {"empty item before the AREA item", MSGTYPE_SDM, {2, 10, 1, 0}, {2, 30, 3, 0}, S + S + "AREA:X",
       S + "\rAREA:X\r", S + S + "AREA:X", {2, 10, 1, 0}, {2, 30, 3, 0}},
      {"empty item between two", MSGTYPE_SDM, {2, 10, 1, 0}, {2, 30, 3, 0}, S + "MSGID: 1" + S + S + "AREA:X",
       S + "MSGID: 1\r" + S + "\rAREA:X\r", S + "MSGID: 1" + S + S + "AREA:X", {2, 10, 1, 0}, {2, 30, 3, 0}},
      {"trailing empty item", MSGTYPE_SDM, {2, 10, 1, 0}, {2, 30, 3, 0}, S + "AREA:X" + S, "AREA:X\r" + S + "\r",
       S + "AREA:X" + S, {2, 10, 1, 0}, {2, 30, 3, 0}},
      {"only an empty item, netmail kludges before it", MSGTYPE_SDM, {1, 10, 1, 5}, {3, 30, 3, 0}, S,
       S + "INTL 3:30/3 1:10/1\r" + S + "FMPT 5\r" + S + "\r", S + "INTL 3:30/3 1:10/1" + S + "FMPT 5" + S,
       {1, 10, 1, 5}, {3, 30, 3, 0}},
  };
  // The argument is the default zone, which is why the cases without an INTL line read back zone
  // 2.
  startApi(2);
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case makes each message the first of its area, so it is 2.msg every time.
    TempDir d;
    HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_CRIFNEC, c.type);
    ASSERT_NE(a, nullptr);
    Msg m;
    m.orig = c.orig;
    m.dest = c.dest;
    m.ctrl = c.ctrl;
    m.text = "Body\r";
    ASSERT_EQ(create(a, m), 0);
    endBatch(a);
    // Comparing from offset 190 to the end also catches stray bytes after the closing NUL.
    EXPECT_EQ(hex(readFile(d / "2.msg").substr(190)), hex(c.lines + "Body\r" + std::string(1, '\0')));
    ReadBack r = readMsg(a, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(hex(r.ctrl), hex(c.readCtrl));
    EXPECT_EQ(r.text, "Body\r");
    NETADDR o = r.x.orig, de = r.x.dest;
    EXPECT_EQ(o.zone, c.readOrig.zone);
    EXPECT_EQ(o.point, c.readOrig.point);
    EXPECT_EQ(de.zone, c.readDest.zone);
    EXPECT_EQ(de.point, c.readDest.point);
    EXPECT_EQ(MsgCloseArea(a), 0);
  }
}

// Files written by other software: how the top of the text becomes control information,
// and where zones, points and dates come from.
struct ReadCase {
  const char* name;
  std::string body;  // bytes after the header (terminator included where wanted)
  // Control items are expected with a leading SOH and no line end, whichever of CR, LF or CRLF the
  // file used.
  std::string ctrl, text;
  // A zone of 7 means that no usable INTL line was found and the default applied; a point of 0
  // means no valid FMPT or TOPT.
  word origZone, destZone, origPoint, destPoint;
};

// The cases share one area and one file name, so each overwrites 5.msg and depends on the rescan
// after it. Control information ends at the first line that is neither an SOH line nor a bare
// AREA: line; blank lines are skipped just before the first item.
TEST_F(SdmArea, ReadConversionTable) {
  const std::string S = kSoh, Z(1, '\0');
  // Header nets/nodes below: orig 5020/1, dest 5030/2.
  const ReadCase cases[] = {
      {"blank lines first, SOH and bare AREA lines", "\r\n" + S + "MSGID: a\r\nAREA:TAG\rBody\r" + Z,
       S + "MSGID: a" + S + "AREA:TAG", "Body\r", 7, 7, 0, 0},
      {"SOH AREA line", S + "AREA:TAG\r" + S + "PID: p\rBody" + Z, S + "AREA:TAG" + S + "PID: p", "Body", 7, 7, 0, 0},
      {"blank line after kludges stays in the text", S + "A\r\rBody" + Z, S + "A", "\rBody", 7, 7, 0, 0},
      {"kludge after the body stays in the text", "Body\r" + S + "PATH: 1\r" + Z, "", "Body\r" + S + "PATH: 1\r", 7,
       7, 0, 0},
      {"AREA with a blank before the colon is text", "AREA :TAG\rBody" + Z, "", "AREA :TAG\rBody", 7, 7, 0, 0},
      {"LF line ends", S + "A\n" + S + "B\nBody" + Z, S + "A" + S + "B", "Body", 7, 7, 0, 0},
      {"no NUL: text to the end, trailing EOF mark dropped", S + "A\rBody\x1A", S + "A", "Body", 7, 7, 0, 0},
      {"bytes after the NUL are not text", "Body" + Z + "garbage" + Z, "", "Body", 7, 7, 0, 0},
      {"matching INTL gives the zones", S + "INTL 3:5030/2 1:5020/1\r" + S + "FMPT 4\r" + S + "TOPT 9\rB" + Z,
       S + "INTL 3:5030/2 1:5020/1" + S + "FMPT 4" + S + "TOPT 9", "B", 1, 3, 4, 9},
      {"INTL of another hop is ignored", S + "INTL 3:999/9 1:5020/1\rB" + Z, S + "INTL 3:999/9 1:5020/1", "B", 7, 7,
       0, 0},
      {"malformed INTL and points", S + "INTL 3:5030/2\r" + S + "FMPT x\r" + S + "TOPT 70000\rB" + Z,
       S + "INTL 3:5030/2" + S + "FMPT x" + S + "TOPT 70000", "B", 7, 7, 0, 0},
      {"empty text", Z, "", "", 7, 7, 0, 0},
      {"only kludges, nothing after", S + "A\r" + S + "B", S + "A" + S + "B", "", 7, 7, 0, 0},
      {"a line of just SOH is an empty item", S + "\rAREA:X\r" + S + "\n\rBody" + Z, S + S + "AREA:X" + S,
       "\rBody", 7, 7, 0, 0},
  };
  // Zone 7 occurs in none of the INTL lines below, so it cannot be mistaken for a zone read from
  // one.
  startApi(7);
  ASSERT_NE(open(), nullptr);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string h = rawHeader("Other", "subj");
    // Little-endian words: 0x139C is 5020 and 0x13A6 is 5030. The INTL line has to name these same
    // nets and nodes before its zones are taken, so 3:5030/2 counts and 3:999/9 does not.
    h[172] = '\x9C'; h[173] = '\x13';  // orig net 5020
    h[168] = 1;                          // orig node 1
    h[174] = '\xA6'; h[175] = '\x13';  // dest net 5030
    h[166] = 2;                          // dest node 2
    writeFile(dir_ / "5.msg", h + c.body);
    ASSERT_EQ(MsgLock(area_), 0);  // rescan
    ASSERT_EQ(MsgUnlock(area_), 0);
    ReadBack r = readMsg(area_, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(hex(r.ctrl), hex(c.ctrl));
    EXPECT_EQ(hex(r.text), hex(c.text));
    // The NUL is counted even for an empty text, whose length is therefore 1.
    EXPECT_EQ(r.textLen, c.text.size() + 1);
    EXPECT_EQ(r.ctrlLen, c.ctrl.size() + 1);
    NETADDR o = r.x.orig, d = r.x.dest;
    EXPECT_EQ(o.zone, c.origZone);
    EXPECT_EQ(d.zone, c.destZone);
    EXPECT_EQ(o.point, c.origPoint);
    EXPECT_EQ(d.point, c.destPoint);
    // Net and node come from the header in every case, also when an INTL line names another
    // address.
    EXPECT_EQ(o.net, 5020);
    EXPECT_EQ(d.node, 2);
  }
}

struct DateCase {
  const char* name;
  // Four little-endian words at offset 176: written date and time, then arrived date and time.
  std::string at176;  // 8 bytes
  // Date text put at offset 144, the fallback for a stamp that is not plausible.
  std::string ascii;
  word writtenDate, writtenTime, arrivedDate;
};

// The two stamps are judged separately. In the fourth case the written stamp is kept, while the
// zero arrival stamp is replaced from "01 Jan 99", giving 0x2621: year 19 after 1980, month 1, day
// 1. When the text cannot be parsed either, the stamp is zero.
TEST_F(SdmArea, OpusStampsOnlyWhenPlausible) {
  const DateCase cases[] = {
      {"plausible stamps win over the text", std::string("\x93\x40\x61\x9E\x94\x40\x00\x00", 8), "01 Jan 99  00:00:00",
       0x4093, 0x9E61, 0x4094},
      {"FTS-0001 zones and points: the text is used", std::string("\x02\x00\x02\x00\x00\x00\x05\x00", 8),
       "19 Apr 12  19:51:02", 0x4093, 0x9E61, 0x4093},
      {"SEAdog date text", std::string(8, '\0'), "Thu 19 Apr 12 19:51", 0x4093, 0x9E60, 0x4093},
      {"one stamp good, the other not", std::string("\x93\x40\x61\x9E\x00\x00\x00\x00", 8), "01 Jan 99  00:00:00",
       0x4093, 0x9E61, 0x2621},
      {"year 1986 is implausible, text unparseable", std::string("\x21\x0C\x00\x00\x21\x0C\x00\x00", 8), "yesterday",
       0, 0, 0},
      {"hour 24 is implausible", std::string("\x93\x40\x00\xC0\x93\x40\x00\x00", 8), "", 0, 0, 0x4093},
  };
  startApi(0);
  ASSERT_NE(open(), nullptr);
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string h = rawHeader("X");
    h.replace(176, 8, c.at176);
    // Replaces as many bytes as it puts in, so the later offsets do not shift. The empty text of
    // the last case leaves the field as rawHeader made it.
    h.replace(144, c.ascii.size(), c.ascii);
    writeFile(dir_ / "3.msg", h + "text" + std::string(1, '\0'));
    ASSERT_EQ(MsgLock(area_), 0);
    ASSERT_EQ(MsgUnlock(area_), 0);
    ReadBack r = readMsg(area_, 1);
    ASSERT_TRUE(r.ok);
    MSGSTAMP w = r.x.date_written, a = r.x.date_arrived;
    EXPECT_EQ(w.date, c.writtenDate);
    EXPECT_EQ(w.time, c.writtenTime);
    EXPECT_EQ(a.date, c.arrivedDate);
  }
}

// The date text is derived from the written stamp when the caller gives none, so a reader that
// knows just the text field still finds the date.
TEST_F(SdmArea, DateTextMadeFromTheStampWhenEmpty) {
  startApi(0);
  ASSERT_NE(open(), nullptr);
  Msg m;
  m.ftscDate = "";
  ASSERT_EQ(create(area_, m), 0);
  endBatch(area_);
  EXPECT_EQ(file("2.msg").substr(144, 20), "19 Apr 12  19:51:02" + std::string(1, '\0'));
  m.written = MSGSTAMP{0, 0};  // nothing to make it from: left empty
  ASSERT_EQ(create(area_, m), 0);
  endBatch(area_);
  EXPECT_EQ(file("3.msg").substr(144, 20), std::string(20, '\0'));
}

// A new message takes the number after the highest one known, and 2 in an empty area. That number
// is provisional until the batch ends, because another program may create the file first.
TEST_F(SdmArea, NumberingAfterTheHighestNeverOne) {
  startApi(0);
  ASSERT_NE(open(), nullptr);
  Msg m;
  ASSERT_EQ(create(area_, m), 0);  // empty area: 2.msg, 1.msg stays free for a high-water mark
  endBatch(area_);
  EXPECT_EQ(listNames(dir_.path()), std::vector<std::string>{"2.msg"});
  writeFile(dir_ / "7.MSG", rawHeader("Upper") + std::string(1, '\0'));
  writeFile(dir_ / "0004.msg", rawHeader("Zeros") + std::string(1, '\0'));
  // The two files were added behind the open handle's back; the new scan accepts the upper-case
  // extension and the leading zeros, giving 2, 4 and 7 and so 8 as the next number.
  reopen();
  EXPECT_EQ(area_->num_msg, 3u);
  EXPECT_EQ(MsgGetNextUid(area_), 8u);
  // Another program takes 8 and 9 after our scan: the create moves past them (when its batch
  // ends, here at the caller's question for its number).
  writeFile(dir_ / "8.msg", rawHeader("Other") + std::string(1, '\0'));
  writeFile(dir_ / "9.msg", rawHeader("Other") + std::string(1, '\0'));
  ASSERT_EQ(create(area_, m), 0);
  EXPECT_EQ(area_->num_msg, 4u);  // 8 and 9 appear at the next scan
  // The list is now 2, 4, 7, 10: the create was counted on 8, found 8 and 9 taken when its batch
  // ended, and settled on 10.
  EXPECT_EQ(MsgMsgnToUid(area_, 4), 10u);
  EXPECT_EQ(listNames(dir_.path()), (std::vector<std::string>{"0004.msg", "10.msg", "2.msg", "7.MSG", "8.msg", "9.msg"}));
  EXPECT_EQ(area_->num_msg, 4u);
  ASSERT_EQ(MsgLock(area_), 0);
  EXPECT_EQ(area_->num_msg, 6u);
  ASSERT_EQ(MsgUnlock(area_), 0);
  std::vector<dword> want{2, 4, 7, 8, 9, 10};
  // The walk goes by numeric value, unlike the folder listing above, where 10.msg sorts before
  // 2.msg.
  EXPECT_EQ(walkUids(area_), want);
  // Killing the highest does not give its number again.
  ASSERT_EQ(MsgKillMsg(area_, 6), 0);
  // Position 6 was 10.msg. The next number is still 11 although 9 is now the highest in the
  // folder, so the open area remembers the highest number it has used.
  ASSERT_EQ(create(area_, m), 0);
  EXPECT_EQ(MsgMsgnToUid(area_, 6), 11u);
}

// In a netmail-type area, 1.msg is a message unless its header carries a known marker; in an echo
// area it is never listed. CrashMail II is recognised by sender and subject together, since the
// same sender with another subject stays a message.
TEST_F(SdmArea, HighWaterMarkFileIsNotAMessage) {
  startApi(0);
  struct Case {
    const char* name;
    std::string one;
    word type;
    // 2 when 1.msg counts as a message beside 3.msg, otherwise 1.
    dword listed;
  };
  const std::string body = "text" + std::string(1, '\0');
  const Case cases[] = {
      {"plain 1.msg of a netmail area is a message", rawHeader("Sysop", "Hello") + body, MSGTYPE_SDM, 2},
      {"marked 1.msg is skipped", rawHeader("-=|\xFFSquishMail\xFF|=-", "High wadda' mark", 5) + body, MSGTYPE_SDM, 1},
      {"other marker is skipped", rawHeader("-=|smapi internal|=-", "", 5) + body, MSGTYPE_SDM, 1},
      {"tosser's own HWM file is skipped", rawHeader("CrashMail II", "HighWater mark", 5) + body, MSGTYPE_SDM, 1},
      {"same sender, other subject: a message", rawHeader("CrashMail II", "Report") + body, MSGTYPE_SDM, 2},
      {"echo area: 1.msg never a message", rawHeader("Sysop", "Hello", 5) + body, MSGTYPE_SDM | MSGTYPE_ECHO, 1},
      {"echo area: short 1.msg is no message either", "tiny", MSGTYPE_SDM | MSGTYPE_ECHO, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    writeFile(d / "1.msg", c.one);
    writeFile(d / "3.msg", rawHeader("Real") + body);
    HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, c.type);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->num_msg, c.listed);
    // 3.msg is the last message either way, so its position equals the count; this also shows
    // which of the two files was left out.
    EXPECT_EQ(MsgMsgnToUid(a, c.listed), 3u);
    if (c.listed == 1) {
      // No 5.msg exists, so the mark falls back to the nearest lower message, 3.msg at position 1.
      // The four-byte file is too short for a 190-byte header and gives no mark.
      EXPECT_EQ(MsgGetHighWater(a), c.one.size() >= 190 ? 1u : 0u);  // HWM 5 -> message 3.msg
    }
    EXPECT_EQ(MsgCloseArea(a), 0);
  }
}

// The caller speaks in positions, but the file stores a file number, so the mark keeps pointing at
// the same message when others are killed.
TEST_F(SdmArea, SetHighWaterWritesOneMsgAndKeepsItOutOfTheList) {
  startApi(0);
  ASSERT_NE(open(MSGTYPE_SDM | MSGTYPE_ECHO), nullptr);
  Msg m;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(create(area_, m), 0);  // 2, 3, 4
  // Positions 1, 2, 3 are the files 2, 3, 4, so position 2 is stored as 3.
  ASSERT_EQ(MsgSetHighWater(area_, 2), 0);
  EXPECT_EQ(MsgGetHighWater(area_), 2u);
  std::string one = file("1.msg");
  ASSERT_GE(one.size(), 190u);
  EXPECT_EQ(one.substr(184, 2), std::string("\x03\x00", 2));  // the file number of message 2
  reopen(MSGTYPE_SDM);  // marked: skipped in a netmail-type area too
  EXPECT_EQ(area_->num_msg, 3u);
  EXPECT_EQ(MsgGetHighWater(area_), 2u);
  ASSERT_EQ(MsgKillMsg(area_, 1), 0);  // positions move, the mark stays on 3.msg
  EXPECT_EQ(MsgGetHighWater(area_), 1u);
  // A real message 1 is never overwritten.
  TempDir other;
  writeFile(other / "1.msg", rawHeader("Sysop") + std::string(1, '\0'));
  HAREA a = MsgOpenArea(other.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  // This 1.msg has no marker and the area is netmail, so it is a listed message; the call is
  // refused and the file must stay the same byte for byte.
  EXPECT_EQ(MsgSetHighWater(a, 1), -1);
  EXPECT_EQ(msgapierr, MERR_BADA);
  EXPECT_EQ(readFile(other / "1.msg"), rawHeader("Sysop") + std::string(1, '\0'));
  EXPECT_EQ(MsgCloseArea(a), 0);
}

// Twelve files yield two messages. The extension matches in any case and leading zeros are
// ignored, so three names mean 12 and one means 5. Zero, negative, missing or too large numbers
// and other extensions are passed over. The file system must be case-sensitive for 12.MSG and
// 12.msg to be separate files.
TEST_F(SdmArea, DuplicateNumbersAndOddNames) {
  startApi(0);
  const std::string body = "t" + std::string(1, '\0');
  for (const char* name : {"12.MSG", "12.msg", "0012.msg", "12.msg.bak", "abc.msg", "0.msg", "-5.msg", ".msg",
                           "99999999999.msg", "5.Msg", "6.msgx", "7"}) {
    // Each file carries its own name as the sender, so reading a message tells which of the
    // duplicates was chosen.
    writeFile(dir_ / name, rawHeader(name) + body);
  }
  ASSERT_NE(open(MSGTYPE_SDM, MSGAREA_NORMAL), nullptr);
  ASSERT_EQ(area_->num_msg, 2u);
  EXPECT_EQ(MsgMsgnToUid(area_, 1), 5u);
  EXPECT_EQ(MsgMsgnToUid(area_, 2), 12u);
  EXPECT_STREQ(readMsg(area_, 2).x.from, "12.msg");  // the name we write wins
  EXPECT_STREQ(readMsg(area_, 1).x.from, "5.Msg");
}

TEST_F(SdmArea, OpeningAndCreatingAreas) {
  startApi(0);
  std::string nested = dir_ / "a/b/c";
  // MSGAREA_NORMAL does not create a missing folder.
  EXPECT_EQ(MsgOpenArea(nested.c_str(), MSGAREA_NORMAL, MSGTYPE_SDM), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  // Three levels are missing and all are made; the trailing slash does not matter.
  HAREA a = MsgOpenArea((nested + "/").c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->num_msg, 0u);
  EXPECT_EQ(a->cur_msg, 0u);
  EXPECT_EQ(MsgOpenMsg(a, MOPEN_READ, MSGNUM_NEXT), nullptr);  // empty area: the walk ends at once
  Msg m;
  ASSERT_EQ(create(a, m), 0);
  endBatch(a);
  EXPECT_EQ(listNames(nested), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(MsgCloseArea(a), 0);
  writeFile(dir_ / "plainfile", "x");
  // The path exists but is no folder, which is told apart from a folder that is missing.
  EXPECT_EQ(MsgOpenArea((dir_ / "plainfile").c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM), nullptr);
  EXPECT_EQ(msgapierr, MERR_BADF);
  EXPECT_EQ(MsgOpenArea((dir_ / "plainfile/sub").c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);  // the directory cannot be made
}

// Each failing call is followed at once by a look at msgapierr, because a later call may set it
// anew. The area holds one message throughout, at position 1 with UID 2.
TEST_F(SdmArea, ErrorCodes) {
  startApi(0);
  ASSERT_NE(open(), nullptr);
  Msg m;
  ASSERT_EQ(create(area_, m), 0);
  // Messages that do not exist.
  EXPECT_EQ(MsgOpenMsg(area_, MOPEN_READ, 0), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgOpenMsg(area_, MOPEN_READ, 2), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgOpenMsg(area_, MOPEN_READ, MSGNUM_CUR), nullptr);  // nothing read yet
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgMsgnToUid(area_, 0), 0u);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgUidToMsgn(area_, 3, UID_EXACT), 0u);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  // With UID 2 alone in the area, the next from 1 and the previous from 3 both find position 1,
  // while nothing follows 3, which gives 0.
  EXPECT_EQ(MsgUidToMsgn(area_, 1, UID_NEXT), 1u);
  EXPECT_EQ(MsgUidToMsgn(area_, 3, UID_PREV), 1u);
  EXPECT_EQ(MsgUidToMsgn(area_, 3, UID_NEXT), 0u);
  EXPECT_EQ(MsgKillMsg(area_, 5), -1);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  // Bad arguments.
  EXPECT_EQ(MsgOpenMsg(area_, 7, 1), nullptr);
  EXPECT_EQ(msgapierr, MERR_BADA);
  // A create takes 0 as its number; naming an existing position is refused.
  EXPECT_EQ(MsgOpenMsg(area_, MOPEN_CREATE, 1), nullptr);
  EXPECT_EQ(msgapierr, MERR_BADA);
  EXPECT_EQ(MsgUidToMsgn(area_, 2, 9), 0u);
  EXPECT_EQ(msgapierr, MERR_BADA);
  // Left open on purpose: it serves the write and read checks and then makes the area refuse to
  // close.
  HMSG c = MsgOpenMsg(area_, MOPEN_CREATE, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(MsgWriteMsg(c, 0, nullptr, reinterpret_cast<const byte*>("x"), 1, 1, 0, nullptr), -1);
  EXPECT_EQ(msgapierr, MERR_BADA);  // the first write must carry the header
  // Access: no reading a message being created, no writing one opened for reading.
  byte buf[8];
  // The return type is unsigned, so failure is -1 cast to dword and not a negative number. Code
  // that tests for less than zero would miss it.
  EXPECT_EQ(MsgReadMsg(c, nullptr, 0, sizeof buf, buf, 0, nullptr), static_cast<dword>(-1));
  EXPECT_EQ(msgapierr, MERR_EACCES);
  // Messages still open: the area refuses to close and stays usable.
  EXPECT_EQ(MsgCloseArea(area_), -1);
  EXPECT_EQ(msgapierr, MERR_EOPEN);
  EXPECT_EQ(MsgCloseMsg(c), 0);  // never written: nothing created
  EXPECT_EQ(area_->num_msg, 1u);
  HMSG r = MsgOpenMsg(area_, MOPEN_READ, 1);
  ASSERT_NE(r, nullptr);
  XMSG x = makeHeader(m);
  EXPECT_EQ(MsgWriteMsg(r, 0, &x, nullptr, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(msgapierr, MERR_EACCES);
  EXPECT_EQ(MsgCloseMsg(r), 0);
  // Locking.
  EXPECT_EQ(MsgUnlock(area_), -1);
  EXPECT_EQ(msgapierr, MERR_NOLOCK);
  // A handle that is not one of ours.
  MSGA fake = *area_;
  fake.id = 0x12345678;
  EXPECT_EQ(area_->api->KillMsg(&fake, 1), -1);
  EXPECT_EQ(msgapierr, MERR_BADH);
  EXPECT_EQ(area_->api->OpenMsg(&fake, MOPEN_READ, 1), nullptr);
  EXPECT_EQ(msgapierr, MERR_BADH);
  MSGH fakeMsg{area_, 0x1234, nullptr};
  EXPECT_EQ(area_->api->CloseMsg(&fakeMsg), -1);
  EXPECT_EQ(msgapierr, MERR_BADH);
  // None of the refused calls changed the message list.
  EXPECT_EQ(area_->num_msg, 1u);
}

// num_msg is a picture taken at the last scan: the file another program adds is not counted until
// MsgLock scans again. Locks nest, so two locks need two unlocks, and a third unlock is an error.
TEST_F(SdmArea, LockRescansForMessagesOthersAdded) {
  startApi(0);
  ASSERT_NE(open(), nullptr);
  Msg m;
  ASSERT_EQ(create(area_, m), 0);
  writeFile(dir_ / "3.msg", rawHeader("Tosser") + std::string(1, '\0'));
  EXPECT_EQ(area_->num_msg, 1u);
  ASSERT_EQ(MsgLock(area_), 0);
  EXPECT_EQ(area_->num_msg, 2u);
  EXPECT_EQ(area_->locked, 1);
  ASSERT_EQ(MsgLock(area_), 0);  // nested
  ASSERT_EQ(MsgUnlock(area_), 0);
  ASSERT_EQ(MsgUnlock(area_), 0);
  EXPECT_EQ(area_->locked, 0);
  EXPECT_EQ(MsgUnlock(area_), -1);
  EXPECT_EQ(msgapierr, MERR_NOLOCK);
}

// The total length declared in the first write decides when a message is whole. Until that many
// bytes have arrived it is neither counted nor visible in the folder.
TEST_F(SdmArea, CreateInPiecesPublishesOnceComplete) {
  startApi(0);
  ASSERT_NE(open(), nullptr);
  Msg m;
  HMSG h = MsgOpenMsg(area_, MOPEN_CREATE, 0);
  ASSERT_NE(h, nullptr);
  XMSG x = makeHeader(m);
  const std::string ctrl = kSoh + "MSGID: 1";
  // Declares 12 bytes and brings 6; the second write adds "World" with its NUL, 6 more, which
  // completes the message. The control information comes with this first write.
  ASSERT_EQ(MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>("Hello "), 6, 12, static_cast<dword>(ctrl.size()),
                        reinterpret_cast<const byte*>(ctrl.data())),
            0);
  EXPECT_EQ(MsgGetTextLen(h), 6u);
  EXPECT_TRUE(listNames(dir_.path()).empty());  // nothing visible before the message is whole
  ASSERT_EQ(MsgWriteMsg(h, 1, nullptr, reinterpret_cast<const byte*>("World"), 6, 12, 0, nullptr), 0);
  EXPECT_EQ(area_->num_msg, 1u);  // whole: listed, and named in the folder when its batch ends
  endBatch(area_);
  EXPECT_EQ(listNames(dir_.path()), std::vector<std::string>{"2.msg"});
  // The message was already published when it became whole, so this close just gives up the
  // handle.
  EXPECT_EQ(MsgCloseMsg(h), 0);
  EXPECT_EQ(readMsg(area_, 1).text, "Hello World");
  // A message closed before its declared total is published with what arrived.
  h = MsgOpenMsg(area_, MOPEN_CREATE, 0);
  ASSERT_EQ(MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>("Part"), 4, 100, 0, nullptr), 0);
  // 4 of 100 bytes have arrived, so the message is not counted yet; the close below is what
  // publishes it.
  EXPECT_EQ(area_->num_msg, 1u);
  EXPECT_EQ(MsgCloseMsg(h), 0);
  EXPECT_EQ(area_->num_msg, 2u);
  EXPECT_EQ(readMsg(area_, 2).text, "Part");  // the read ended the batch
  EXPECT_EQ(listNames(dir_.path()), (std::vector<std::string>{"2.msg", "3.msg"}));  // no temporary left
}

// A write with a header and no text changes the header bytes where they are, while a write with
// text rebuilds the whole file. The test file has a leading blank line, CRLF line ends and bytes
// after the NUL, so that either kind of change shows.
TEST_F(SdmArea, RewriteHeaderInPlaceOrWholeMessage) {
  startApi(0);
  ASSERT_NE(open(), nullptr);
  writeFile(dir_ / "4.msg", rawHeader("Other") + "\r\n" + kSoh + "AREA:X\r\nBody" + std::string(1, '\0') + "junk");
  ASSERT_EQ(MsgLock(area_), 0);
  ASSERT_EQ(MsgUnlock(area_), 0);
  HMSG h = MsgOpenMsg(area_, MOPEN_RW, 1);
  ASSERT_NE(h, nullptr);
  ReadBack before = readOpen(area_, h);
  XMSG x = before.x;
  // Starts from the header just read, so that the other fields go back unchanged and one attribute
  // bit differs.
  x.attr = x.attr | MSGREAD;
  ASSERT_EQ(MsgWriteMsg(h, 0, &x, nullptr, 0, 0, 0, nullptr), 0);
  std::string raw = readFile(dir_ / "4.msg");
  EXPECT_EQ(raw.substr(186, 2), std::string("\x04\x00", 2));
  EXPECT_EQ(raw.substr(190), "\r\n" + kSoh + "AREA:X\r\nBody" + std::string(1, '\0') + "junk");  // text untouched
  const std::string text = "New body";
  // No control information is passed, yet the AREA item is kept, now in the driver's own form with
  // a CR. The blank line and the bytes after the NUL are gone, and a NUL is added although the 8
  // bytes given have none.
  ASSERT_EQ(MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>(text.data()), 8, 8, 0, nullptr), 0);
  EXPECT_EQ(readFile(dir_ / "4.msg").substr(190), "AREA:X\rNew body" + std::string(1, '\0'));
  EXPECT_EQ(MsgCloseMsg(h), 0);
  ReadBack after = readMsg(area_, 1);
  EXPECT_EQ(after.text, "New body");
  EXPECT_EQ(after.ctrl, kSoh + "AREA:X");
  EXPECT_EQ(dword{after.x.attr}, MSGREAD);
  // The rewrite keeps the number and leaves no second file behind.
  EXPECT_EQ(listNames(dir_.path()), std::vector<std::string>{"4.msg"});
}

// The text is 10 digits and a NUL, 11 bytes in all. A read returns how many bytes it delivered,
// which is fewer than asked near the end and 0 beyond it, not an error.
TEST_F(SdmArea, ReadInPiecesWithOffsets) {
  startApi(0);
  ASSERT_NE(open(), nullptr);
  Msg m;
  m.text = "0123456789";
  ASSERT_EQ(create(area_, m), 0);
  HMSG h = MsgOpenMsg(area_, MOPEN_READ, 1);
  ASSERT_NE(h, nullptr);
  byte buf[8];
  // A fill value that the text does not contain makes any write past the requested length visible.
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(MsgReadMsg(h, nullptr, 0, 4, buf, 0, nullptr), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0123");
  EXPECT_EQ(buf[4], 0xEE);  // nothing written beyond the room given
  EXPECT_EQ(MsgGetCurPos(h), 4u);
  // Offset 8 leaves 3 of the 11 bytes, although 8 were asked for.
  EXPECT_EQ(MsgReadMsg(h, nullptr, 8, 8, buf, 0, nullptr), 3u);  // "89" and the NUL
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), std::string("89\0", 3));
  EXPECT_EQ(MsgReadMsg(h, nullptr, 50, 8, buf, 0, nullptr), 0u);
  byte ctrl[2];
  XMSG x;
  // Fetches the header and control information alone: with no room for text and a null buffer, the
  // count of text bytes is 0.
  EXPECT_EQ(MsgReadMsg(h, &x, 0, 0, nullptr, 2, ctrl), 0u);
  EXPECT_EQ(ctrl[0], 0);  // no control information: just the terminator
  EXPECT_EQ(MsgCloseMsg(h), 0);
}

}  // namespace
