// msg_cursor_test.cpp: opening, loading, copying and writing messages through MsgCursor, and
// the origin address of a loaded message.
#include "msgbase/msg_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/msgapi_error_text.h"
#include "msgbase/origin_address.h"
#include "tests/msgbase/msgbase_fixture.h"

using namespace quarix;

using msgbase_test::MsgBaseTest;
using msgbase_test::sampleHeader;

namespace {

std::string textOf(TextBuffer& buffer) {
  std::string bytes(buffer.length() + 1, '\0');
  const std::uint32_t n = buffer.copyOut(0, bytes.data(), buffer.length());
  bytes.resize(n);
  return bytes;
}

// What the library reports for a stored message: header, parts and their lengths.
struct Stored {
  XMSG header{};
  dword textLength = 0;
  dword controlLength = 0;
  std::string text;
  std::string control;
};

Stored readStored(HAREA area, dword number) {
  Stored s;
  HMSG msg = MsgOpenMsg(area, MOPEN_READ, number);
  EXPECT_NE(msg, nullptr) << msgapierr;
  if (!msg) return s;
  s.textLength = MsgGetTextLen(msg);
  s.controlLength = MsgGetCtrlLen(msg);
  std::vector<byte> text(s.textLength + 1), control(s.controlLength + 1);
  EXPECT_NE(MsgReadMsg(msg, &s.header, 0, s.textLength, text.data(), s.controlLength,
                       control.data()),
            0xFFFFFFFFu);
  s.text.assign(reinterpret_cast<const char*>(text.data()), s.textLength);
  s.control.assign(reinterpret_cast<const char*>(control.data()), s.controlLength);
  EXPECT_EQ(MsgCloseMsg(msg), 0);
  return s;
}

}  // namespace

class MsgCursorTest : public MsgBaseTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool squish() const { return GetParam(); }
};

TEST_P(MsgCursorTest, EmptyAreaFirstOpenFailsAndWalkNumbersFollowCurMsg) {
  MsgSystem system(0);
  MsgArea area(system, areaPath("bad", squish()).c_str(), MSGTYPE_SDM);
  ASSERT_TRUE(area.openOrCreate()) << msgApiErrorText(-1);
  MsgCursor cursor(area, MOPEN_READ, 0);
  EXPECT_EQ(cursor.handle(), nullptr);  // number 0: nothing opened by construction
  EXPECT_FALSE(cursor.close());         // nothing open
  EXPECT_FALSE(cursor.open(MOPEN_READ, MSGNUM_NEXT));

  for (const char* who : {"One", "Two"}) rawWrite(area.handle(), sampleHeader(who, 0), "", "x");
  EXPECT_TRUE(cursor.open(MOPEN_READ, MSGNUM_NEXT));
  EXPECT_EQ(cursor.number(), area.currentMessage());
  const std::uint32_t first = cursor.number();
  EXPECT_NE(first, 0u);
  ASSERT_TRUE(cursor.open(MOPEN_READ, MSGNUM_NEXT));  // the previous message is closed first
  EXPECT_GT(cursor.number(), first);
  EXPECT_FALSE(cursor.open(MOPEN_READ, MSGNUM_NEXT));
  EXPECT_EQ(cursor.header(), nullptr);

  MsgCursor byNumber(area, MOPEN_READ, first);  // a number opens at construction
  ASSERT_NE(byNumber.handle(), nullptr);
  EXPECT_EQ(byNumber.number(), first);
  ASSERT_TRUE(byNumber.ensureHeader());
  EXPECT_STREQ(byNumber.header()->from, "One");
  EXPECT_TRUE(byNumber.close());
  EXPECT_EQ(byNumber.header(), nullptr);

  MsgCursor created(area, MOPEN_CREATE, 0);
  ASSERT_TRUE(created.open(MOPEN_CREATE, 0));
  EXPECT_EQ(created.number(), 0u);
}

// *.MSG keeps no zones of its own (the library gives it the default zone that MsgSystem passes
// on), so the wrappers' zone fill-in shows only with Squish.
class MsgCursorSquish : public MsgBaseTest {};

TEST_F(MsgCursorSquish, LoadingFillsZonesFromTheDefaultZone) {
  for (std::uint16_t defaultZone : {std::uint16_t{0}, std::uint16_t{7}}) {
    MsgSystem system(defaultZone);
    MsgArea area(system, areaPath("zones" + std::to_string(defaultZone), true).c_str(),
                 MSGTYPE_SDM);
    ASSERT_TRUE(area.openOrCreate());
    XMSG zoneless = sampleHeader("Zoneless", 0);
    XMSG originOnly = sampleHeader("Origin two", 2);
    originOnly.dest = NETADDR{0, 5020, 0, 0};
    rawWrite(area.handle(), zoneless, "\x01" "AREA:X", "a");
    rawWrite(area.handle(), originOnly, "\x01" "AREA:X", "b");

    MsgCursor cursor(area, MOPEN_READ, 0);
    ASSERT_TRUE(cursor.open(MOPEN_READ, MSGNUM_NEXT));
    ASSERT_TRUE(cursor.ensureHeader());
    EXPECT_EQ(cursor.header()->orig.zone, defaultZone);
    EXPECT_EQ(cursor.header()->dest.zone, defaultZone);  // 0 takes the origin zone
    EXPECT_EQ(originAddress(cursor).zone, defaultZone);

    ASSERT_TRUE(cursor.open(MOPEN_READ, MSGNUM_NEXT));
    ASSERT_TRUE(cursor.ensureHeader());
    EXPECT_EQ(cursor.header()->orig.zone, 2);
    EXPECT_EQ(cursor.header()->dest.zone, 2);

    // The junk copy carries the filled-in destination zone.
    MsgArea junk(system, areaPath("junk" + std::to_string(defaultZone), true).c_str(),
                 MSGTYPE_SDM);
    ASSERT_TRUE(junk.openOrCreate());
    MsgCursor copy(junk, MOPEN_CREATE, 0);
    ASSERT_TRUE(copy.open(MOPEN_CREATE, 0));
    ASSERT_TRUE(copy.copyFrom(cursor).write(0)) << msgApiErrorText(-1);
    ASSERT_TRUE(copy.close());
    EXPECT_EQ(readStored(junk.handle(), 1).header.dest.zone, 2);
  }
}

TEST_P(MsgCursorTest, CopyIsExactWithOneNulCounted) {
  MsgSystem system(0);
  MsgArea bad(system, areaPath("bad", squish()).c_str(), MSGTYPE_SDM);
  MsgArea junk(system, areaPath("junk", squish()).c_str(), MSGTYPE_SDM);
  ASSERT_TRUE(bad.openOrCreate());
  ASSERT_TRUE(junk.openOrCreate());
  const std::string control = "\x01" "AREA:R50.SYSOP\x01MSGID: 2:5020/52 1a2b3c4d\x01PID: X";
  // The stored text carries bytes after an embedded NUL; a loaded text ends at the NUL.
  const std::string body = "Hello\r\x8f\xe0\xa8\r * Origin: x\r";
  const std::string text = body + '\0' + "after";
  rawWrite(bad.handle(), sampleHeader("Sender", 0), control + '\0', text);

  MsgCursor source(bad, MOPEN_READ, 0);
  ASSERT_TRUE(source.open(MOPEN_READ, MSGNUM_NEXT));
  MsgCursor target(junk, MOPEN_CREATE, 0);
  ASSERT_TRUE(target.open(MOPEN_CREATE, 0));
  EXPECT_EQ(&target.copyFrom(source), &target);
  EXPECT_TRUE(target.copyComplete());
  EXPECT_EQ(std::memcmp(target.header(), source.header(), sizeof(XMSG)), 0);
  const std::string bodyWithNul = body + '\0';
  EXPECT_EQ(textOf(*source.text()), bodyWithNul);
  EXPECT_EQ(textOf(*target.text()), bodyWithNul);
  EXPECT_EQ(textOf(*target.control()), control + '\0');
  EXPECT_FALSE(target.text()->modified());
  ASSERT_TRUE(target.write(0)) << msgApiErrorText(-1);
  ASSERT_TRUE(target.close());

  const Stored stored = readStored(junk.handle(), MSGNUM_NEXT);
  EXPECT_EQ(stored.textLength, bodyWithNul.size());
  EXPECT_EQ(stored.text, bodyWithNul);
  EXPECT_EQ(stored.controlLength, control.size() + 1);
  EXPECT_EQ(stored.control, control + '\0');
  const XMSG want = sampleHeader("Sender", 0);
  EXPECT_STREQ(stored.header.from, want.from);
  EXPECT_STREQ(stored.header.subj, want.subj);
  EXPECT_EQ(stored.header.attr, want.attr);
  EXPECT_EQ(std::memcmp(&stored.header.date_written, &want.date_written, 8), 0);
  EXPECT_STREQ(stored.header.ftsc_date, want.ftsc_date);
  EXPECT_EQ(junk.messageCount(), 1u);
}

TEST_P(MsgCursorTest, WriteRefusals) {
  MsgSystem system(0);
  MsgArea bad(system, areaPath("bad", squish()).c_str(), MSGTYPE_SDM);
  MsgArea junk(system, areaPath("junk", squish()).c_str(), MSGTYPE_SDM);
  ASSERT_TRUE(bad.openOrCreate());
  ASSERT_TRUE(junk.openOrCreate());
  rawWrite(bad.handle(), sampleHeader("Sender", 0), "\x01" "AREA:X", "body\r");

  // A message opened for reading is never written, and the library is not asked.
  MsgCursor reader(bad, MOPEN_READ, 0);
  ASSERT_TRUE(reader.open(MOPEN_READ, MSGNUM_NEXT));
  msgapierr = 99;
  EXPECT_FALSE(reader.write(0));
  EXPECT_EQ(msgapierr, 99);
  EXPECT_EQ(reader.header(), nullptr);  // not even loaded

  // Nothing open: nothing written.
  MsgCursor idle(junk, MOPEN_CREATE, 0);
  EXPECT_FALSE(idle.write(0));

  // A source whose parts cannot be had (no message open) yields no copy and no write.
  MsgCursor closedSource(bad, MOPEN_READ, 0);
  MsgCursor target(junk, MOPEN_CREATE, 0);
  ASSERT_TRUE(target.open(MOPEN_CREATE, 0));
  EXPECT_FALSE(target.copyFrom(closedSource).copyComplete());
  EXPECT_FALSE(target.write(0));

#if QUARIX_FAULT_HOOKS
  // The source text cannot be loaded (memory runs out after its header came in): the copy
  // stops before the text and the write refuses rather than store a message without a body.
  ASSERT_TRUE(reader.ensureHeader());
  XMSG* const headerBefore = reader.header();
  ASSERT_TRUE(target.open(MOPEN_CREATE, 0));
  setAllocationFaultPlan(AllocationFaultPlan{1, true});
  target.copyFrom(reader);
  const bool textLoaded = reader.ensureText();
  setAllocationFaultPlan(AllocationFaultPlan{});
  EXPECT_FALSE(textLoaded);
  EXPECT_EQ(reader.header(), headerBefore);  // parts loaded before stay
  EXPECT_EQ(reader.text(), nullptr);
  EXPECT_FALSE(target.copyComplete());
  EXPECT_FALSE(target.write(0));
  EXPECT_TRUE(target.close());
  EXPECT_EQ(junk.messageCount(), 0u);
#endif

  // A fresh open forgets the failed copy.
  ASSERT_TRUE(target.open(MOPEN_CREATE, 0));
  ASSERT_TRUE(target.copyFrom(reader).write(0)) << msgApiErrorText(-1);
  EXPECT_TRUE(target.close());
  EXPECT_EQ(junk.messageCount(), 1u);
}

TEST_P(MsgCursorTest, CreatedMessageStartsWithEmptyParts) {
  MsgSystem system(0);
  MsgArea area(system, areaPath("new", squish()).c_str(), MSGTYPE_SDM);
  ASSERT_TRUE(area.openOrCreate());
  MsgCursor cursor(area, MOPEN_CREATE, 0);
  ASSERT_TRUE(cursor.open(MOPEN_CREATE, 0));
  ASSERT_TRUE(cursor.ensureText());
  const XMSG zero{};
  EXPECT_EQ(std::memcmp(cursor.header(), &zero, sizeof zero), 0);
  EXPECT_EQ(textOf(*cursor.control()), std::string("\x01\0", 2));
  EXPECT_GE(cursor.control()->capacity(), 512u);
  EXPECT_EQ(cursor.text()->length(), 0u);
  std::uint32_t position = 0, length = 0;
  EXPECT_FALSE(cursor.control()->findItem("AREA", position, length));
}

TEST_P(MsgCursorTest, OriginAddress) {
  MsgSystem system(2);
  MsgArea area(system, areaPath("origin", squish()).c_str(), MSGTYPE_SDM);
  ASSERT_TRUE(area.openOrCreate());
  XMSG header = sampleHeader("Pointy", 2);
  rawWrite(area.handle(), header, "\x01" "AREA:X", "x");

  MsgCursor cursor(area, MOPEN_READ, 0);
  const FtnAddress none = originAddress(cursor);  // nothing open
  EXPECT_EQ(none.zone, 0);
  EXPECT_EQ(none.net, 0xFFFF);
  EXPECT_EQ(none.node, 0);
  EXPECT_EQ(none.point, 0);
  EXPECT_EQ(none.domain, nullptr);

  ASSERT_TRUE(cursor.open(MOPEN_READ, MSGNUM_NEXT));
  const FtnAddress from = originAddress(cursor);
  EXPECT_EQ(from.zone, 2);
  EXPECT_EQ(from.net, 5020);
  EXPECT_EQ(from.node, 52);
  EXPECT_EQ(from.point, 0);
  EXPECT_EQ(from.domain, nullptr);
}

// One cursor walks messages whose parts differ in size, in both directions, and copies each:
// every message's header, control information and text are its own, sized by the capacity
// rule and unmodified, whatever the message before it held (parts released at a close are
// taken up again by the next load).
TEST_P(MsgCursorTest, AWalkLoadsEachMessageWholeAfterLargerAndSmallerOnes) {
  MsgSystem system(0);
  MsgArea bad(system, areaPath("bad", squish()).c_str(), MSGTYPE_SDM);
  MsgArea junk(system, areaPath("junk", squish()).c_str(), MSGTYPE_SDM);
  ASSERT_TRUE(bad.openOrCreate());
  ASSERT_TRUE(junk.openOrCreate());
  const struct {
    const char* from;
    std::uint16_t zone;
    std::string control;
    std::string text;
    const char* tag;  // null: no AREA item
  } messages[] = {
      {"Long", 2, "\x01" "AREA:FIRST.LONG\x01" + std::string(1500, 'k'), std::string(5000, 'a') + '\r',
       "FIRST.LONG"},
      {"Short", 0, "\x01PID: X", "b\r", nullptr},
      {"Middle", 3, "\x01" "AREA:THIRD", std::string(1500, 'c') + '\r', "THIRD"},
      {"Empty", 2, "", "", nullptr},
      {"Again", 2, "\x01MSGID: 2:5020/52 1\x01" "AREA:FIFTH", std::string(3000, 'e') + '\r', "FIFTH"},
  };
  for (const auto& m : messages) rawWrite(bad.handle(), sampleHeader(m.from, m.zone), m.control, m.text);

  MsgCursor cursor(bad, MOPEN_READ, 0);
  MsgCursor copy(junk, MOPEN_CREATE, 0);  // one junk cursor for every copy, as the scan has
  for (const auto& m : messages) {
    SCOPED_TRACE(m.from);
    ASSERT_TRUE(cursor.open(MOPEN_READ, MSGNUM_NEXT));
    const Stored stored = readStored(bad.handle(), cursor.number());
    ASSERT_TRUE(cursor.ensureHeader());
    // With default zone 0 and destination zones equal to the origin's nothing is filled in.
    EXPECT_EQ(std::memcmp(cursor.header(), &stored.header, sizeof(XMSG)), 0);
    EXPECT_STREQ(cursor.header()->from, m.from);
    if (squish()) {
      EXPECT_EQ(cursor.header()->orig.zone, m.zone);  // *.MSG keeps no zones
    }
    EXPECT_EQ(textOf(*cursor.control()), stored.control.substr(0, stored.control.find('\0')) + '\0');
    EXPECT_EQ(cursor.control()->capacity(), TextBuffer::capacityFor(stored.controlLength));
    EXPECT_FALSE(cursor.control()->modified());
    const char* item = cursor.control()->getItem("AREA");
    if (m.tag == nullptr) {
      EXPECT_EQ(item, nullptr);
    } else {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(std::string(item), std::string("\x01" "AREA:") + m.tag);
    }
    EXPECT_EQ(cursor.text(), nullptr);  // the scan loads no text

    ASSERT_TRUE(copy.open(MOPEN_CREATE, 0));
    ASSERT_TRUE(copy.copyFrom(cursor).write(0)) << msgApiErrorText(-1);
    EXPECT_EQ(textOf(*cursor.text()), m.text + '\0');
    EXPECT_EQ(cursor.text()->capacity(), TextBuffer::capacityFor(stored.textLength));
    EXPECT_FALSE(cursor.text()->modified());
    ASSERT_TRUE(copy.close());
    const Stored copied = readStored(junk.handle(), junk.messageCount());
    EXPECT_STREQ(copied.header.from, m.from);
    EXPECT_EQ(copied.text, m.text + '\0');
    EXPECT_EQ(copied.control, stored.control.substr(0, stored.control.find('\0')) + '\0');
  }
  EXPECT_FALSE(cursor.open(MOPEN_READ, MSGNUM_NEXT));
  EXPECT_EQ(cursor.header(), nullptr);
  EXPECT_EQ(cursor.control(), nullptr);
  EXPECT_EQ(cursor.text(), nullptr);

  // After all those copies a new message of the junk cursor still starts with empty parts.
  ASSERT_TRUE(copy.open(MOPEN_CREATE, 0));
  ASSERT_TRUE(copy.ensureText());
  const XMSG zero{};
  EXPECT_EQ(std::memcmp(copy.header(), &zero, sizeof zero), 0);
  EXPECT_EQ(textOf(*copy.control()), std::string("\x01\0", 2));
  EXPECT_EQ(copy.control()->capacity(), TextBuffer::capacityFor(512));
  EXPECT_EQ(copy.text()->length(), 0u);
  EXPECT_EQ(copy.text()->capacity(), TextBuffer::capacityFor(512));
  EXPECT_TRUE(copy.close());
}

INSTANTIATE_TEST_SUITE_P(BothFormats, MsgCursorTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Squish" : "Msg"; });

// Copies within each format and across them keep header fields, kludges and text.
class MsgCopyAcross : public MsgBaseTest,
                      public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(MsgCopyAcross, CopyKeepsEverything) {
  const auto [fromSquish, toSquish] = GetParam();
  // Default zone 2 and zone-2 addresses without points: *.MSG then needs no address kludges.
  MsgSystem system(2);
  MsgArea bad(system, areaPath("bad", fromSquish).c_str(), MSGTYPE_SDM);
  MsgArea junk(system, areaPath("junk", toSquish).c_str(), MSGTYPE_SDM);
  ASSERT_TRUE(bad.openOrCreate());
  ASSERT_TRUE(junk.openOrCreate());
  const std::string control = "\x01" "AREA:RU.LINUX\x01MSGID: 2:5020/52 a7e183bf\x01" "CHRS: CP866 2";
  const std::string text = "Has anyone built 6.12 yet?\r\x8f\xe0\xa8\xa2\xa5\xe2\r * Origin: x\r";
  rawWrite(bad.handle(), sampleHeader("Ivan Petrov", 2), control + '\0', text + '\0');

  // Once through a copy in the target cursor, once straight from the source's parts (as a
  // move writes it): the same message both times.
  MsgCursor source(bad, MOPEN_READ, 0);
  ASSERT_TRUE(source.open(MOPEN_READ, MSGNUM_NEXT));
  MsgCursor target(junk, MOPEN_CREATE, 0);
  ASSERT_TRUE(target.open(MOPEN_CREATE, 0));
  ASSERT_TRUE(target.copyFrom(source).write(0)) << msgApiErrorText(-1);
  ASSERT_TRUE(target.close());
  ASSERT_TRUE(source.open(MOPEN_READ, 1));
  ASSERT_TRUE(target.open(MOPEN_CREATE, 0));
  ASSERT_TRUE(target.writeCopyOf(source)) << msgApiErrorText(-1);
  EXPECT_EQ(target.text(), nullptr);  // nothing was copied into the target cursor
  ASSERT_TRUE(target.close());

  MsgCursor back(junk, MOPEN_READ, 0);
  for (std::uint32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n == 1 ? "copyFrom, then write" : "writeCopyOf");
    ASSERT_TRUE(back.open(MOPEN_READ, n));
    ASSERT_TRUE(back.ensureText());
    EXPECT_EQ(std::memcmp(back.header(), source.header(), sizeof(XMSG)), 0);
    EXPECT_EQ(textOf(*back.control()), control + '\0');
    EXPECT_EQ(textOf(*back.text()), text + '\0');
  }
  EXPECT_EQ(junk.messageCount(), 2u);
  // A read cursor is never written, not even as a copy.
  EXPECT_FALSE(back.writeCopyOf(source));
  EXPECT_EQ(junk.messageCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Formats, MsgCopyAcross,
                         ::testing::Values(std::pair{true, true}, std::pair{true, false},
                                           std::pair{false, true}, std::pair{false, false}),
                         [](const auto& p) {
                           return std::string(p.param.first ? "Squish" : "Msg") + "To" +
                                  (p.param.second ? "Squish" : "Msg");
                         });

// The scan's steps for every message of a large BAD_MSGS area, counted and moved: a step
// takes nothing from the heap.  What is left is growth by doubling (the index, the record of
// the walk, a batch) and the few blocks a batch or a kill batch takes when it starts, so
// the calls over hundreds of messages stay a small fraction of their number.
TEST_F(MsgCursorSquish, CountingAndMovingTakeNoHeapCallPerMessage) {
  constexpr int kWarmUp = 100, kMeasured = 400;
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "count");
    MsgSystem system(0);
    const std::string name = move ? "move" : "count";
    MsgArea bad(system, areaPath(name + "bad", true).c_str(), MSGTYPE_SDM);
    MsgArea junk(system, areaPath(name + "junk", true).c_str(), MSGTYPE_SDM);
    ASSERT_TRUE(bad.openOrCreate());
    ASSERT_TRUE(junk.openOrCreate());
    ASSERT_EQ(bad.lock(), 0);
    for (int i = 0; i < kWarmUp + kMeasured; ++i) {
      const std::string control = "\x01" "AREA:RU.SPAM" + std::to_string(i % 7) + "\x01MSGID: 2:5020/52 " +
                                  std::to_string(i);
      rawWrite(bad.handle(), sampleHeader("Sender", 2), control, std::string(1900 + i % 50, 'x') + '\r');
    }
    ASSERT_EQ(bad.unlock(), 0);
    ASSERT_EQ(bad.lock(), 0);
    MsgCursor cursor(bad, MOPEN_READ, 0);
    MsgCursor copy(junk, MOPEN_CREATE, 0);
    std::uint64_t before = 0;
    int stepped = 0;
    while (cursor.open(MOPEN_READ, MSGNUM_NEXT)) {
      if (stepped == kWarmUp) before = allocationsSoFar();
      ++stepped;
      ASSERT_TRUE(cursor.ensureHeader());
      ASSERT_NE(cursor.control()->getItem("AREA"), nullptr);
      if (!move) continue;
      const std::uint32_t number = cursor.number();
      ASSERT_TRUE(copy.open(MOPEN_CREATE, 0));
      ASSERT_TRUE(copy.writeCopyOf(cursor));
      ASSERT_TRUE(copy.close());
      ASSERT_TRUE(cursor.close());
      ASSERT_EQ(bad.killMsg(number), 0);
    }
    const std::uint64_t calls = allocationsSoFar() - before;
    EXPECT_EQ(stepped, kWarmUp + kMeasured);
    EXPECT_LT(calls, static_cast<std::uint64_t>(kMeasured / 10)) << calls << " heap calls for " << kMeasured << " messages";
    ASSERT_EQ(bad.unlock(), 0);
    EXPECT_EQ(bad.messageCount(), move ? 0u : static_cast<std::uint32_t>(kWarmUp + kMeasured));
    if (move) {
      EXPECT_EQ(junk.messageCount(), static_cast<std::uint32_t>(kWarmUp + kMeasured));
    }
  }
}
