#!/usr/bin/env bash
# test.sh: builds every target and runs every test, under the given presets (default: "default").
# Usage: tools/test.sh [default] [asan]
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
(( ${#presets[@]} )) || presets=(default)

tools/setup.sh --with-interop
jobs=$(nproc 2>/dev/null || echo 2)

status=0
for preset in "${presets[@]}"; do
  echo "=== preset $preset: configure and build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== preset $preset: tests" >&2
  if ! ctest --preset "$preset" -j "$jobs"; then status=1; fi
done
exit $status
