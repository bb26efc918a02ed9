#!/usr/bin/env bash
# ci.sh: the bounded reliability run for CI: every fuzz target for a few seconds each, then the
# crash / fault / concurrency / hostile-input / out-of-memory campaign at its "ci" size over the
# default preset's quarix.  Prints the figures (kill points, faults, fuzz executions, messages
# checked, losses) and exits non-zero when a fuzz target crashed or an invariant failed.
# Usage: tests/reliability/ci.sh [fuzz seconds per target (default 20)] [campaign size (default ci)]
# QUARIX_RELIABILITY_FUZZ_ADVISORY=1 reports fuzz crashes without failing (while a found fault
# waits for its owner's mend, see fuzz/open-findings/).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
size=${2:-ci}
shared=${QUARIX_SHARED_DIR:-$(cd .. && pwd)/shared}

status=0
summary=build/fuzz/fuzz-summary.txt
mkdir -p build/fuzz
if ! QUARIX_FUZZ_SUMMARY=$summary fuzz/run.sh "$seconds"; then
  if [[ ${QUARIX_RELIABILITY_FUZZ_ADVISORY:-0} == 1 ]]; then
    echo "reliability: a fuzz target failed (advisory run: not counted as a failure)" >&2
  else
    status=1
  fi
fi

cmake --preset default >/dev/null
cmake --build --preset default --target quarix quarix-msg quarix-reliability >/dev/null
args=(--quarix build/default/driver/quarix --quarix-msg build/default/tools/quarix-msg
      --size "$size" --fuzz-summary "$summary")
if [[ -f $shared/tools/msgref.py ]]; then
  args+=(--msgref "$shared/tools")
else
  echo "reliability: $shared/tools/msgref.py is absent: the reference checks are skipped" >&2
fi
build/default/tests/reliability/quarix-reliability "${args[@]}" || status=1
exit $status
