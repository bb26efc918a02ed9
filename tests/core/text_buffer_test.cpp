// text_buffer_test.cpp: the gap buffer's capacity rule, gap moves, regions, copies and failures.
#include "core/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/allocation.h"

using namespace quarix;

namespace {

// The logical text read back through charAt.
std::string textOf(const TextBuffer& b) {
  std::string s;
  for (std::uint32_t i = 0; i < b.length(); ++i) s.push_back(static_cast<char>(b.charAt(i)));
  return s;
}

void insertText(TextBuffer& b, std::uint32_t position, const std::string& text) {
  for (char c : text) {
    ASSERT_TRUE(b.insertChar(position++, static_cast<unsigned char>(c)));
  }
}

#if QUARIX_FAULT_HOOKS
// Clears the allocation fault plan whatever the test did.
struct FaultPlanGuard {
  ~FaultPlanGuard() { setAllocationFaultPlan(AllocationFaultPlan{}); }
};
#endif

TEST(TextBuffer, CapacityIsTheNextGrainMultipleAboveTheNeed) {
  const struct {
    std::uint32_t need, capacity;
  } rows[] = {{0, 1024}, {1023, 1024}, {1024, 2048}, {512, 1024}, {5000, 5120}};
  for (const auto& row : rows) {
    TextBuffer b(row.need);
    EXPECT_EQ(b.capacity(), row.capacity) << row.need;
    EXPECT_EQ(b.length(), 0u);
    EXPECT_EQ(b.gapPosition(), 0u);
    EXPECT_EQ(b.gapLength(), row.capacity);
    EXPECT_EQ(b.flags(), TextBuffer::kOwnsStorage);
  }
  EXPECT_EQ(TextBuffer::capacityFor(UINT32_MAX), 0u);  // would not fit in 32 bits
}

TEST(TextBuffer, CharAtAnswersZeroAtAndBeyondTheEndWhereverTheGapIs) {
  TextBuffer b(0);
  insertText(b, 0, "hello");
  for (std::uint32_t gap : {0u, 2u, 5u}) {
    ASSERT_TRUE(b.moveGap(gap));
    EXPECT_EQ(textOf(b), "hello");
    EXPECT_EQ(b.charAt(5), 0u);
    EXPECT_EQ(b.charAt(6), 0u);
    EXPECT_EQ(b.charAt(UINT32_MAX), 0u);
  }
  EXPECT_FALSE(b.moveGap(6));
}

TEST(TextBuffer, InsertionsAtEveryGapPlaceKeepTheTextInOrder) {
  TextBuffer b(0);
  insertText(b, 0, "ace");
  ASSERT_TRUE(b.insertChar(1, 'b'));  // gap moves back
  ASSERT_TRUE(b.insertChar(3, 'd'));  // and forward
  ASSERT_TRUE(b.insertChar(0, '>'));
  ASSERT_TRUE(b.insertChar(6, '<'));
  EXPECT_EQ(textOf(b), ">abcde<");
  EXPECT_TRUE(b.modified());
  b.clearModified();
  EXPECT_FALSE(b.modified());
  EXPECT_FALSE(b.insertChar(9, 'x'));
  EXPECT_EQ(textOf(b), ">abcde<");
}

TEST(TextBuffer, InsertingIntoAFullBufferGrowsToTheNextGrainAboveLengthPlusOne) {
  TextBuffer b(0);
  insertText(b, 0, std::string(1024, 'x'));
  EXPECT_EQ(b.capacity(), 1024u);  // the 1024th byte just filled the gap
  EXPECT_EQ(b.gapLength(), 0u);
  ASSERT_TRUE(b.moveGap(100));
  ASSERT_TRUE(b.insertChar(100, 'y'));
  EXPECT_EQ(b.capacity(), 2048u);
  EXPECT_EQ(textOf(b), std::string(100, 'x') + "y" + std::string(924, 'x'));

  TextBuffer full(0);
  char* room = full.openRegion(0, 1023);
  ASSERT_NE(room, nullptr);
  std::memset(room, 'y', 1023);
  full.commitRegion(0, 1023);
  ASSERT_TRUE(full.ensureGap(1023, 1025));  // 1023 + 1025 = 2048 needs 3072
  EXPECT_EQ(full.capacity(), 3072u);
  EXPECT_EQ(full.length(), 1023u);
  EXPECT_EQ(textOf(full), std::string(1023, 'y'));
}

TEST(TextBuffer, OpenRegionAndCommitLoadABlockWithoutCopying) {
  TextBuffer b(10);
  insertText(b, 0, "AD");
  b.clearModified();
  EXPECT_EQ(b.openRegion(3, 2), nullptr);  // beyond the text
  EXPECT_EQ(b.openRegion(1, 0), nullptr);  // nothing asked for
  char* room = b.openRegion(1, 2);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, "BC", 2);
  EXPECT_EQ(textOf(b), "AD");  // not text until committed
  b.commitRegion(0, 2);        // not the gap position: nothing happens
  EXPECT_EQ(textOf(b), "AD");
  b.commitRegion(1, 2);
  EXPECT_EQ(textOf(b), "ABCD");
  EXPECT_FALSE(b.modified());  // a committed region is a load, not an edit
}

TEST(TextBuffer, CopyOutStopsAfterTheStopByteAndReadsAcrossTheGap) {
  TextBuffer b(0);
  insertText(b, 0, "ab\rcd");
  char out[16];
  EXPECT_EQ(b.copyOut(0, out, 10, 13), 3u);
  EXPECT_EQ(std::string(out, 3), "ab\r");
  EXPECT_EQ(b.copyOut(0, out, 10), 5u);
  EXPECT_EQ(std::string(out, 5), "ab\rcd");

  TextBuffer g(0);
  insertText(g, 0, "0123456789");
  ASSERT_TRUE(g.moveGap(4));
  EXPECT_EQ(g.copyOut(2, out, 5), 5u);  // 2..6 straddles the gap at 4
  EXPECT_EQ(std::string(out, 5), "23456");
  ASSERT_TRUE(g.moveGap(3));
  EXPECT_EQ(g.copyOut(6, out, 100), 4u);  // wholly after the gap, cut at the end
  EXPECT_EQ(std::string(out, 4), "6789");

  out[0] = 'x';
  EXPECT_EQ(g.copyOut(10, out, 5), 0u);
  EXPECT_EQ(out[0], 0);
  out[0] = 'x';
  EXPECT_EQ(g.copyOut(0, out, 0), 0u);
  EXPECT_EQ(out[0], 0);
}

TEST(TextBuffer, AssignCopiesTextCapacityAndGap) {
  TextBuffer source(3000);
  insertText(source, 0, "kludges");
  ASSERT_TRUE(source.moveGap(3));
  TextBuffer copy(0);
  insertText(copy, 0, "old text");
  ASSERT_TRUE(copy.assign(source));
  EXPECT_EQ(textOf(copy), "kludges");
  EXPECT_EQ(copy.capacity(), source.capacity());
  EXPECT_EQ(copy.gapPosition(), 3u);
  EXPECT_EQ(copy.gapLength(), source.gapLength());
  EXPECT_EQ(copy.flags(), TextBuffer::kOwnsStorage);  // modified flag cleared
  ASSERT_TRUE(copy.insertChar(0, '!'));
  EXPECT_EQ(textOf(source), "kludges");  // separate blocks

  TextBuffer empty(2048);
  ASSERT_TRUE(copy.assign(empty));
  EXPECT_EQ(copy.length(), 0u);
  EXPECT_EQ(copy.capacity(), 3072u);
}

// A buffer used again (reset) may keep its block, which can then be larger than its
// capacity: it must look exactly like a buffer made anew, and grow by the capacity rule.
TEST(TextBuffer, AReusedBufferIsLikeANewOne) {
  TextBuffer b(4000);  // 4096
  insertText(b, 0, "old text");
  ASSERT_TRUE(b.moveGap(3));
  const struct {
    std::uint32_t need, capacity;
  } rows[] = {{100, 1024}, {4000, 4096}, {0, 1024}, {70000, 70656}, {1023, 1024}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.need);
    ASSERT_TRUE(b.reset(row.need));
    EXPECT_EQ(b.capacity(), row.capacity);
    EXPECT_EQ(b.length(), 0u);
    EXPECT_EQ(b.gapPosition(), 0u);
    EXPECT_EQ(b.gapLength(), row.capacity);
    EXPECT_EQ(b.flags(), TextBuffer::kOwnsStorage);
    EXPECT_EQ(b.charAt(0), 0u);
    insertText(b, 0, "fresh");
    EXPECT_EQ(textOf(b), "fresh");
    EXPECT_TRUE(b.modified());
  }

  // Growth beyond the capacity in a block kept from a larger message: the capacity rule still
  // decides, and the text stays whole across the grain.
  ASSERT_TRUE(b.reset(5000));  // 5120
  ASSERT_TRUE(b.reset(0));     // 1024, the 5120-byte block kept
  insertText(b, 0, std::string(1024, 'x'));
  EXPECT_EQ(b.capacity(), 1024u);
  ASSERT_TRUE(b.moveGap(500));
  ASSERT_TRUE(b.insertChar(1024, 'y'));  // full: grows
  EXPECT_EQ(b.capacity(), 2048u);
  EXPECT_EQ(b.gapLength(), 2048u - 1025u);
  EXPECT_EQ(textOf(b), std::string(1024, 'x') + "y");
  ASSERT_TRUE(b.ensureGap(0, 5000));  // beyond the kept block: a real growth
  EXPECT_EQ(b.capacity(), TextBuffer::capacityFor(1025 + 5000));
  EXPECT_EQ(textOf(b), std::string(1024, 'x') + "y");

  // An assign into a buffer that had kept a larger block copies text, capacity and gap.
  TextBuffer source(100);
  insertText(source, 0, "kludges");
  ASSERT_TRUE(source.moveGap(2));
  ASSERT_TRUE(b.assign(source));
  EXPECT_EQ(textOf(b), "kludges");
  EXPECT_EQ(b.capacity(), 1024u);
  EXPECT_EQ(b.gapPosition(), 2u);
  EXPECT_EQ(b.gapLength(), source.gapLength());
  EXPECT_EQ(b.flags(), TextBuffer::kOwnsStorage);
  ASSERT_TRUE(b.insertChar(0, '!'));
  EXPECT_EQ(textOf(source), "kludges");

#if QUARIX_FAULT_HOOKS
  // A reset that needs a new block and cannot have it leaves the buffer as it was.
  FaultPlanGuard guard;
  setAllocationFaultPlan({1, true});
  EXPECT_FALSE(b.reset(200000));
  EXPECT_EQ(textOf(b), "!kludges");
  EXPECT_EQ(b.capacity(), 1024u);
  EXPECT_TRUE(b.reset(10));  // the block it has serves: no allocation needed
  EXPECT_EQ(b.length(), 0u);
#endif
}

#if QUARIX_FAULT_HOOKS
TEST(TextBuffer, AllocationFailuresAreAnsweredAndLeaveTheTextAlone) {
  FaultPlanGuard guard;
  setAllocationFaultPlan({1, false});
  TextBuffer none(100);  // its block is refused
  EXPECT_EQ(none.capacity(), 0u);
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(none.charAt(0), 0u);
  ASSERT_TRUE(none.insertChar(0, 'z'));  // it can still grow later
  EXPECT_EQ(textOf(none), "z");

  TextBuffer b(0);
  insertText(b, 0, std::string(1000, 'q'));
  ASSERT_TRUE(b.moveGap(10));
  TextBuffer target(0);
  insertText(target, 0, "keep");
  const std::uint32_t capacity = b.capacity();
  const std::uint32_t gap = b.gapLength();
  setAllocationFaultPlan({1, true});
  EXPECT_FALSE(b.ensureGap(5, gap + 1));
  EXPECT_EQ(b.openRegion(0, gap + 1), nullptr);
  EXPECT_EQ(b.capacity(), capacity);
  EXPECT_EQ(b.gapPosition(), 10u);  // the failed growth left the gap where it stood
  EXPECT_EQ(textOf(b), std::string(1000, 'q'));
  ASSERT_TRUE(b.insertChar(3, 'z'));  // fits without growing
  EXPECT_EQ(textOf(b), "qqqz" + std::string(997, 'q'));
  char* fits = b.openRegion(0, b.gapLength());  // no growth needed: still works
  EXPECT_NE(fits, nullptr);
  EXPECT_FALSE(target.assign(b));
  EXPECT_EQ(textOf(target), "keep");
  EXPECT_FALSE(target.ensureGap(0, 5000));
  EXPECT_FALSE(target.ensureGap(0, UINT32_MAX));
}
#endif

// A text kind that reshapes the gap wrongly is stopped where it does it, in the builds that
// check invariants (debug, sanitizers, fuzzing); release builds do not look.
class GapShaper : public TextBuffer {
 public:
  GapShaper() : TextBuffer(10) {}
  void shape(std::uint32_t position, std::uint32_t gapLength) { setGap(position, gapLength); }
};

TEST(TextBufferInvariantDeathTest, AGapBeyondTheCapacityStopsTheProgram) {
  if (!QUARIX_INVARIANTS_CHECKED) GTEST_SKIP() << "invariants are compiled out of this build";
  GapShaper buffer;
  buffer.shape(0, buffer.capacity());  // the whole block as gap: sound
  EXPECT_DEATH(buffer.shape(10, buffer.capacity()), "invariant failed: .*gapLength_");
}

}  // namespace
