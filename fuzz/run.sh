#!/usr/bin/env bash
# run.sh: builds the libFuzzer targets (preset "fuzz": clang, ASan and UBSan) and runs each for
# a bounded time over a working copy of its seed corpus.  Prints the executions of every target
# and their sum; exits non-zero when a target crashed, leaked, timed out or ran out of memory,
# leaving the input that did it under build/fuzz/artifacts/ (commit it as
# fuzz/regressions/<target>/<name>: the normal tests replay that folder).
# Usage: fuzz/run.sh [seconds per target (default 20)] [target ...]
#        fuzz/run.sh --long HOURS [target ...]   the long run: every target at once, in
#                                                parallel, for HOURS hours (fractions allowed)
# Environment: QUARIX_FUZZ_BUILD_DIR (default build/fuzz), QUARIX_FUZZ_SUMMARY (a file that
# receives "target executions" lines), QUARIX_FUZZ_JOBS (build jobs), QUARIX_FUZZ_SEED (libFuzzer's
# seed, default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
parallel=0
if [[ ${1:-} == --long ]]; then
  [[ ${2:-} =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "usage: fuzz/run.sh --long HOURS [target ...]" >&2; exit 2; }
  seconds=$(awk -v h="$2" 'BEGIN { s = int(h * 3600); print (s < 1 ? 1 : s) }')
  parallel=1
  shift 2
else
  seconds=${1:-20}
  shift || true
fi
targets=("$@")
(( ${#targets[@]} )) || targets=(config_reader response_files address_pattern wild_match kludge_walk squish_reader sdm_reader)

build=${QUARIX_FUZZ_BUILD_DIR:-build/fuzz}
tools/setup.sh --with-fuzz
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_all -j "${QUARIX_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null

work=$build/fuzz-work
artifacts=$build/artifacts
rm -rf "$work"
mkdir -p "$work" "$artifacts"
summary=${QUARIX_FUZZ_SUMMARY:-$build/fuzz-summary.txt}
: > "$summary"
status=0
total=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One target: its run over the working copy and the committed folders; the outcome goes to
# $work/$t.result as "executions ok|FAILED".
run_target() {
  local t=$1 exe=$build/fuzz/fuzz_$1
  if [[ ! -x $exe ]]; then
    echo "0 MISSING" > "$work/$t.result"
    return
  fi
  mkdir -p "$work/$t"
  local seeds=fuzz/corpus/$t regressions=fuzz/regressions/$t
  local dirs=("$work/$t")
  [[ -d $seeds ]] && dirs+=("$seeds")
  [[ -d $regressions ]] && dirs+=("$regressions")
  local log=$work/$t.log result
  # New inputs go to the first folder only (the working copy); the committed ones stay as they are.
  # A fixed seed (QUARIX_FUZZ_SEED) makes the start of every run the same, so a CI failure
  # reproduces with the same command.
  if "$exe" -seed="${QUARIX_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "${dirs[@]}" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
  echo "${runs:-0} $result" > "$work/$t.result"
}

if (( parallel )); then
  echo "fuzz: ${#targets[@]} targets in parallel for $seconds s each"
  pids=()
  for t in "${targets[@]}"; do
    run_target "$t" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
else
  for t in "${targets[@]}"; do run_target "$t"; done
fi

for t in "${targets[@]}"; do
  read -r runs result < "$work/$t.result"
  if [[ $result == MISSING ]]; then
    echo "fuzz: $t: no executable ($build/fuzz/fuzz_$t)" >&2
    status=1
    continue
  fi
  [[ $result == ok ]] || status=1
  total=$((total + runs))
  echo "$t $runs" >> "$summary"
  printf 'fuzz: %-16s %10d executions  %s\n' "$t" "$runs" "$result"
  if [[ $result != ok ]]; then
    grep -E 'ERROR|SUMMARY|quarix-fuzz|Test unit written|runtime error' "$work/$t.log" | head -20 >&2 || true
    echo "fuzz: full log in $work/$t.log" >&2
  fi
done
printf 'fuzz: %-16s %10d executions\n' total "$total"
exit $status
