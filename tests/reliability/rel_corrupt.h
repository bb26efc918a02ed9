// rel_corrupt.h: the table of hand-made corrupt BAD_MSGS areas run through quarix.
#ifndef QUARIX_TESTS_RELIABILITY_REL_CORRUPT_H
#define QUARIX_TESTS_RELIABILITY_REL_CORRUPT_H

#include <string>
#include <vector>

#include "tests/reliability/rel_scenario.h"

namespace rel {

struct CorruptCase {
  std::string name;
  bool squish = true;
  int damage = 0;             // which damage of the table (rel_corrupt.cpp)
  bool withoutIndex = false;  // the Squish base's .sqi removed as well
};

[[nodiscard]] std::vector<CorruptCase> corruptCases(bool withSdm);

// Builds the area, runs quarix on it twice and checks: no crash, no run longer than a second,
// every intact message handled by its class (disposable ones copied to the Junk area, counted
// ones kept), every message a frame scan of the damaged data file reads still in BAD_MSGS or
// in the Junk area after each run, nothing in the Junk area that is not an exact copy, the
// Junk area sound.
void runCorruptCase(const Tools& tools, const CorruptCase& c, const std::string& dir, Checker& checker, Figures& f);

}  // namespace rel

#endif
