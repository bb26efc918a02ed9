#!/usr/bin/env bash
# windows-job.sh: the Windows job of CI.  Cross-builds with mingw-w64, runs every test under
# wine, packs the ZIP, and runs the example node with both builds, comparing what they print and
# write byte for byte (needs the Linux build in build/default).  One wineserver stays up for the
# whole job (each program started under wine would otherwise start and stop its own); the
# prefix lives in build/, so the job needs nothing of the home directory.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
jobs=$(nproc 2>/dev/null || echo 2)
tools/setup.sh --with-windows
export WINEDEBUG=-all WINEARCH=win64 WINEPREFIX="$PWD/build/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made once, before tests start side by side; the server that made it is let
# go, and one that stays up until the end of the job takes its place.
wineboot -i >/dev/null 2>&1 || true
wineserver -w
wineserver -p
# The first program of a server session starts wine's own services, which keep that program's
# standard files open for as long as the server runs: started here with /dev/null, so that no
# test's output pipe stays open after its program ended (ctest would wait for it to time out).
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# wine now and then fails to start a program at all on a loaded machine (no output, at once):
# a test that fails is run once more, and both runs show in the log.
ctest --preset windows --repeat until-pass:2
(cd build/windows && cpack >/dev/null)
tools/windows-smoke.sh build/default build/windows
echo "=== Windows job: $(( $(date +%s) - start )) s" >&2
