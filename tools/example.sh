#!/usr/bin/env bash
# example.sh: builds quarix and quarix-msg, makes a sample BAD_MSGS area from
# examples/badmsgs.jsonl and runs a real scan over it twice (the second run finds the areas
# the first one added).  Usage: tools/example.sh [squish|msg]   (default: squish)
set -euo pipefail
cd "$(dirname "$0")/.."
format=${1:-squish}

tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quarix quarix-msg >/dev/null

bin=$PWD/build/default
run=$PWD/build/example-$format
rm -rf "$run" && mkdir -p "$run"
cp examples/Quarix.Cfg examples/Squish.Cfg "$run/"
cd "$run"
if [[ $format == msg ]]; then
  # The same node with *.MSG areas: drop the "$" of the two area paths.
  sed -i -e 's|\$bad/badmsgs|bad/badmsgs|' -e 's|\$junk/junk|junk/junk|' Quarix.Cfg Squish.Cfg
  area=bad/badmsgs
else
  area='$bad/badmsgs'
fi
"$bin/tools/quarix-msg" add "$area" < ../../examples/badmsgs.jsonl

echo "--- first run: quarix (in $run)"
"$bin/driver/quarix" || echo "(exit code $?)"
echo "--- Squish.Cfg after the run"
cat Squish.Cfg
echo "--- second run: the added areas are now known"
"$bin/driver/quarix" || echo "(exit code $?)"
echo "--- what is left in BAD_MSGS"
"$bin/tools/quarix-msg" list "$area"
