#!/usr/bin/env bash
# windows-smoke.sh: the example node run by the Linux build and by the Windows build under
# wine, side by side; everything they print and write must be the same bytes.
# Usage: tools/windows-smoke.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
#   (defaults: build/default build/windows).  Needs wine; WINEPREFIX/WINEDEBUG as the caller set.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=${1:-build/default}
windows=${2:-build/windows}
msgref=${QUARIX_MSGREF:-$root/../shared/tools/msgref.py}

work=$(mktemp -d "${TMPDIR:-/tmp}/quarix-windows-smoke-XXXXXX")
[[ -n "${QUARIX_SMOKE_KEEP:-}" ]] || trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "windows-smoke: $*" >&2; status=1; }

for side in linux windows; do
  mkdir -p "$work/$side"
  cp examples/Quarix.Cfg examples/Squish.Cfg examples/badareas.lst "$work/$side/"
done

# The BAD_MSGS base is made on each side by its own quarix-msg; the two must be identical.
(cd "$work/linux" && "$root/$linux/tools/quarix-msg" add '$bad/badmsgs' <"$root/examples/badmsgs.jsonl" >/dev/null)
(cd "$work/windows" && wine "$root/$windows/bin/quarix-msg.exe" add '$bad\badmsgs' <"$root/examples/badmsgs.jsonl" >/dev/null)
for f in bad/badmsgs.sqd bad/badmsgs.sqi; do
  cmp "$work/linux/$f" "$work/windows/$f" || fail "quarix-msg add wrote $f differently under wine"
done

# Each program on a fresh copy of the node; the console, the exit code and every file left
# behind (areas, the Output file) are compared.
for program in quarix quarx32p; do
  for side in linux windows; do
    rm -rf "$work/$program-$side"
    cp -a "$work/$side" "$work/$program-$side"
  done
  # Both runs read one fixed clock (a hook of the test builds), so the dated line of the
  # Output file is compared byte for byte as well.
  export QUARIX_TEST_LOCAL_TIME="2026-12-25 09:30:00"
  (cd "$work/$program-linux" && set +e; "$root/$linux/driver/$program" >stdout 2>stderr; echo $? >exit)
  (cd "$work/$program-windows" && set +e; wine "$root/$windows/bin/$program.exe" >stdout 2>stderr; echo $? >exit)
  unset QUARIX_TEST_LOCAL_TIME
  for side in linux windows; do
    grep -q '^; Added on 25 Dec 26  09:30:00' "$work/$program-$side/Squish.Cfg" ||
      fail "$program on $side wrote no EchoArea block dated by the fixed clock"
  done
  if ! diff -r "$work/$program-linux" "$work/$program-windows" >"$work/$program.diff"; then
    fail "$program printed or wrote other bytes under wine:"
    cat "$work/$program.diff" >&2
  fi
  # The areas wine wrote, read by the reference reader on this side.
  if [[ -e "$msgref" ]]; then
    for area in '$bad/badmsgs' '$junk/junk'; do
      (cd "$work/$program-windows" && python3 "$msgref" check "$area" >/dev/null) ||
        fail "$program under wine left $area that the reference reader refuses"
    done
  fi
  for f in stdout stderr exit; do [[ -s "$work/$program-windows/$f" ]] || [[ $f == stdout ]] || fail "$program: no $f"; done
done

# quarix-msg prints the same dump on both sides (binary standard output).
(cd "$work/quarix-linux" && "$root/$linux/tools/quarix-msg" dump '$junk/junk' >"$work/dump-linux")
(cd "$work/quarix-windows" && wine "$root/$windows/bin/quarix-msg.exe" dump '$junk\junk' >"$work/dump-windows")
cmp "$work/dump-linux" "$work/dump-windows" || fail "quarix-msg dump differs under wine"

# The ZIP, when cpack made one: unpacked anywhere, quarx32p.exe finds msgapi32.dll beside it.
zip=$(ls "$root/$windows"/quarix-*-win64.zip 2>/dev/null | head -1 || true)
if [[ -n "$zip" ]]; then
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip")
  for program in quarix quarx32p; do
    exe=$(ls "$work"/zip/*/bin/$program.exe)
    set +e
    wine "$exe" '-?' >/dev/null 2>"$work/zip/$program.err"
    rc=$?
    set -e
    [[ $rc -eq 1 ]] && grep -q '^usagep:' "$work/zip/$program.err" ||
      fail "$program.exe from $(basename "$zip") did not show its usage (exit $rc)"
  done
fi

(( status == 0 )) && echo "windows-smoke: both programs print and write the same bytes under wine" >&2
exit $status
