// walk_progress_test.cpp: the scan's rule for a walk that moves on and one that does not.
#include "driver/walk_progress.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quarix;

namespace {

// One message the walk yields. The advanced field is the answer expected for it, given the steps
// listed before it.
struct Step {
  std::uint32_t number, uid;
  bool killed;  // the scan killed it after it was opened
  bool advanced;
};

TEST(WalkProgressTest, AWalkMovesOnByNumberOrAfterAKillByAnotherMessage) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In "each message killed" the number stays at 1 while the uid goes 1, 2, 3, because each kill
  // lets the next message move down to number 1. The message with uid 3 is not killed, so the step
  // after it has to show number 2.
  const Case cases[] = {
      {"plain walk", {{1, 1, false, true}, {2, 5, false, true}, {7, 9, false, true}}},
      {"each message killed", {{1, 1, true, true}, {1, 2, true, true}, {1, 3, false, true}, {2, 4, false, true}}},
      {"same message again", {{1, 1, false, true}, {2, 2, false, true}, {2, 2, false, false}}},
      {"back to an earlier number", {{1, 1, false, true}, {3, 3, false, true}, {2, 2, false, false}}},
      {"killed, yet yielded again", {{4, 7, true, true}, {4, 7, false, false}}},
      {"a kill does not allow a step back", {{4, 7, true, true}, {3, 6, false, false}}},
      {"repeated UMSGID, not killed", {{1, 1, false, true}, {1, 2, false, false}}},
      {"number 0 is never a step", {{0, 0, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkProgress progress;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      EXPECT_EQ(progress.advanced(s.number, s.uid), s.advanced) << "step " << i;
      // Recorded only after the question above, which is about the steps before this one.
      progress.opened(s.number, s.uid);
      if (s.killed) progress.killed();
    }
  }
}

}  // namespace
