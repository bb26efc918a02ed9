// wildmatch_bench.cpp: wildMatch on ordinary and hostile patterns (many stars, long tags).
#include <benchmark/benchmark.h>

#include <string>

#include "ftn/wild_match.h"

using namespace quarix;

namespace {

// Times wildMatch on fixed text and pattern pairs. Each case builds its strings before matchCase
// enters the timed loop, so their construction is not measured, and DoNotOptimize keeps the
// compiler from dropping the unused result.
void matchCase(benchmark::State& state, const std::string& text, const std::string& pattern) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(wildMatch(text.c_str(), pattern.c_str(), true));
  }
}

std::string repeated(const char* piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

void BM_OrdinaryTag(benchmark::State& state) { matchCase(state, "RU.FIDONET.TODAY", "ru.*"); }
void BM_FortyStarsNoMatch(benchmark::State& state) {
  matchCase(state, std::string(200, 'A'), std::string(40, '*') + "B");
}
void BM_StarLetterPairsNoMatch(benchmark::State& state) {
  // The text holds no b, so no way of sharing the 200 letters among the 40 stars can succeed.
  matchCase(state, std::string(200, 'A'), repeated("*a", 40) + "b");
}
void BM_StarLetterPairsMatch(benchmark::State& state) {
  matchCase(state, std::string(200, 'A'), repeated("*a", 40));
}
void BM_StarsBeforeFinalBackslash(benchmark::State& state) {
  // The literal's two backslashes are one character, so the pattern ends in a lone backslash after
  // the last star.
  matchCase(state, std::string(200, 'A'), repeated("*a", 40) + "*\\");
}

}  // namespace

BENCHMARK(BM_OrdinaryTag);
BENCHMARK(BM_FortyStarsNoMatch);
BENCHMARK(BM_StarLetterPairsNoMatch);
BENCHMARK(BM_StarLetterPairsMatch);
BENCHMARK(BM_StarsBeforeFinalBackslash);
BENCHMARK_MAIN();
