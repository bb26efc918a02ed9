#!/usr/bin/env bash
# packaging_test.sh: checks what a sysop gets from `cmake --install` and from the Debian package.
# Usage: packaging_test.sh install|consumer|manpages|deb SCRATCH_DIR
# The build tree, the tools and the expected programs come from the environment that
# tests/packaging/CMakeLists.txt sets.  Exit 0 pass, 1 fail, 77 skip (a tool is missing).
set -uo pipefail

mode=${1:?mode}
scratch=${2:?scratch directory}
build=${QUARIX_BUILD_DIR:?}
source_dir=${QUARIX_SOURCE_DIR:?}
libdir=${QUARIX_LIBDIR:-lib}
read -r -a programs <<<"${QUARIX_PROGRAMS:-}"
cmake_cmd=${CMAKE_COMMAND:-cmake}
cpack_cmd=${CPACK_COMMAND:-cpack}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*" >&2; }
have() { command -v "$1" >/dev/null 2>&1; }
expects() { local p; for p in "${programs[@]}"; do [[ $p == "$1" ]] && return 0; done; return 1; }

rm -rf "$scratch" && mkdir -p "$scratch" || { echo "cannot make $scratch" >&2; exit 1; }

# run_usage BIN: the usage text on standard error, nothing on standard output, exit code 1.
# The library path is cleared so that an installed program must find libmsgapi32 itself.
check_usage() {
  local bin=$1 out=$scratch/usage.out err=$scratch/usage.err rc
  if [[ ! -x $bin ]]; then fail "$bin is missing"; return; fi
  env -u LD_LIBRARY_PATH "$bin" '-?' >"$out" 2>"$err"
  rc=$?
  [[ $rc -eq 1 ]] || fail "$bin -? exited with $rc, not 1: $(head -c 400 "$err")"
  grep -q '^usagep:' "$err" || fail "$bin -?: no usage text on standard error"
  grep -qF -- '  -c <config_file>   Path to configuration file' "$err" ||
    fail "$bin -?: the usage text lacks the -c line"
  [[ ! -s $out ]] || fail "$bin -? wrote to standard output: $(head -c 200 "$out")"
}

check_msg_help() {
  local bin=$1 out=$scratch/help.out rc
  if [[ ! -x $bin ]]; then fail "$bin is missing"; return; fi
  env -u LD_LIBRARY_PATH "$bin" --help >"$out" 2>"$scratch/help.err"
  rc=$?
  [[ $rc -eq 0 ]] || fail "$bin --help exited with $rc: $(head -c 400 "$scratch/help.err")"
  local cmd
  for cmd in list show dump add check; do
    grep -q "^  $cmd " "$out" || fail "$bin --help does not list the command $cmd"
  done
}

# check_programs ROOT: the programs installed below ROOT (bin/, lib/) start without help.
check_programs() {
  local root=$1 p
  for p in quarix quarx32p; do
    if expects "$p"; then check_usage "$root/bin/$p"; else note "$p is not built: not run"; fi
  done
  if expects quarix-msg; then check_msg_help "$root/bin/quarix-msg"; else note "quarix-msg is not built: not run"; fi
  # quarx32p must bind the installed library, not the one in the build tree.
  if expects quarx32p && [[ -x $root/bin/quarx32p ]]; then
    if have ldd; then
      local found
      found=$(env -u LD_LIBRARY_PATH ldd "$root/bin/quarx32p" | awk '$1 == "libmsgapi32.so.1" {print $3}')
      if [[ -z $found || $found == "not" ]]; then
        fail "quarx32p below $root does not find libmsgapi32.so.1"
      elif [[ $(readlink -f "$found") != "$(readlink -f "$root/$libdir/libmsgapi32.so.1")" ]]; then
        fail "quarx32p below $root binds $found instead of the installed library"
      fi
    else
      note "ldd not found: which libmsgapi32 quarx32p binds is not checked"
    fi
  fi
}

check_layout() {
  local root=$1 f
  for f in include/quarix/msgapi.h share/man/man1/quarix.1.gz share/man/man1/quarx32p.1.gz \
           share/man/man1/quarix-msg.1.gz share/man/man3/msgapi.3.gz share/doc/quarix/README.md \
           share/doc/quarix/copyright share/doc/quarix/changelog.gz \
           share/doc/quarix/examples/Quarix.Cfg share/doc/quarix/examples/Squish.Cfg \
           share/doc/quarix/examples/badmsgs.jsonl share/doc/quarix/examples/badareas.lst \
           share/doc/quarix/examples/include-node/Quarix.Cfg \
           share/doc/quarix/examples/include-node/Squish.Cfg \
           share/doc/quarix/examples/include-node/areas.inc; do
    [[ -f $root/$f ]] || fail "$f is not installed below $root"
  done
  # The copyright file carries the licence of LICENSE word for word (from "Permission" on).
  if [[ -f $root/share/doc/quarix/copyright ]]; then
    cmp -s <(sed -n '/^Permission/,$p' "$source_dir/LICENSE") \
           <(awk '/^License: Expat$/ {n++; next} n == 2' "$root/share/doc/quarix/copyright" |
             sed -e 's/^ //' -e 's/^\.$//') ||
      fail "share/doc/quarix/copyright below $root does not carry the text of LICENSE"
  fi
  # The manual pages go out compressed, each the page of the source tree.
  local page
  for page in man1/quarix.1 man1/quarx32p.1 man1/quarix-msg.1 man3/msgapi.3; do
    [[ -f $root/share/man/$page.gz ]] || continue
    cmp -s <(zcat "$root/share/man/$page.gz") "$source_dir/man/${page#*/}" ||
      fail "share/man/$page.gz below $root is not the compressed ${page#*/}"
  done
  if [[ ${QUARIX_SHARED_LIBRARY:-0} == 1 ]]; then
    [[ -L $root/$libdir/libmsgapi32.so.1 && -f $root/$libdir/libmsgapi32.so.1 ]] ||
      fail "$libdir/libmsgapi32.so.1 is not a link to the installed library below $root"
    [[ -L $root/$libdir/libmsgapi32.so ]] || fail "$libdir/libmsgapi32.so (the link for -lmsgapi32) is missing below $root"
  fi
}

# The include-node example, installed, run as a sysop would: two runs over the sample
# messages.  The first adds the areas the uplinks offer to areas.inc; the second finds them
# there and adds nothing.
check_example_run() {
  local root=$1 node=$scratch/node docs=$1/share/doc/quarix/examples
  if ! expects quarix || ! expects quarix-msg; then note "quarix or quarix-msg not built: example run skipped"; return; fi
  mkdir -p "$node" && cp "$docs"/include-node/* "$docs"/badareas.lst "$node"/ || { fail "cannot copy the example"; return; }
  (cd "$node" && env -u LD_LIBRARY_PATH "$root/bin/quarix-msg" add '$bad/badmsgs' <"$docs/badmsgs.jsonl") ||
    { fail "quarix-msg add of the sample messages failed"; return; }
  local before after rc
  (cd "$node" && env -u LD_LIBRARY_PATH "$root/bin/quarix" >"$scratch/run1.out" 2>"$scratch/run1.err")
  rc=$?
  [[ $rc -eq 0 ]] || { fail "first example run exited with $rc: $(tail -c 600 "$scratch/run1.err")"; return; }
  grep -qxF 'EchoArea RU.LINUX msgs/rulinux -$ -p2:5020/52' "$node/areas.inc" ||
    fail "areas.inc lacks the line for RU.LINUX: $(cat "$node/areas.inc")"
  grep -qxF 'EchoArea SU.GENERAL msgs/sugenera -$' "$node/areas.inc" ||
    fail "areas.inc lacks the line for SU.GENERAL: $(cat "$node/areas.inc")"
  grep -q '^; Added on ' "$node/areas.inc" || fail "areas.inc has no dated comment"
  # Excluded, existing, junked and hostile tags never become EchoArea lines.
  if grep -E '^EchoArea (FIDONEWS|RU.SPAM|ALT.BINARIES|FIDO.TEST|RU.X)' "$node/areas.inc" >&2; then
    fail "areas.inc got a line for an area that must not be added"
  fi
  # Excluded and untagged mail went to the Junk area, which the run created; the rest stayed.
  local junked kept
  junked=$(cd "$node" && env -u LD_LIBRARY_PATH "$root/bin/quarix-msg" list '$junk/junk' | wc -l)
  kept=$(cd "$node" && env -u LD_LIBRARY_PATH "$root/bin/quarix-msg" list '$bad/badmsgs' | wc -l)
  [[ $junked -eq 5 && $kept -eq 4 ]] || fail "after the first run Junk holds $junked messages (not 5), BAD_MSGS $kept (not 4)"
  before=$(cat "$node/areas.inc")
  (cd "$node" && env -u LD_LIBRARY_PATH "$root/bin/quarix" >"$scratch/run2.out" 2>"$scratch/run2.err")
  rc=$?
  [[ $rc -eq 0 ]] || fail "second example run exited with $rc: $(tail -c 600 "$scratch/run2.err")"
  grep -q 'Existing area \[RU.LINUX\]' "$scratch/run2.err" ||
    fail "second run does not find RU.LINUX existing: $(tr '\r' '\n' <"$scratch/run2.err" | tail -n 20)"
  after=$(cat "$node/areas.inc")
  [[ $before == "$after" ]] || fail "second run changed areas.inc although it added no area"
}

# The C program of msgapi(3)'s EXAMPLES, as a reader of the page would type it in.
man_example() {
  awk '/^\.EX$/ {on = 1; next} /^\.EE$/ {on = 0} on' "$source_dir/man/msgapi.3" |
    sed -e 's/\\e/\\/g' -e 's/\\-/-/g'
}

# Third-party programs against a staged install: a C99 and a C++ program, and the manual's
# example, built with the installed header and library only, read a base quarix-msg made.
check_consumers() {
  local root=$1 lib=$1/$libdir here=$scratch/consumers cc=${QUARIX_C_COMPILER:-cc} cxx=${QUARIX_CXX_COMPILER:-c++}
  local -a extra=()
  read -r -a extra <<<"${QUARIX_CONSUMER_FLAGS:-}"
  if [[ ${QUARIX_SHARED_LIBRARY:-0} != 1 ]]; then note "libmsgapi32 is not built: no consumer to build"; return; fi
  if ! expects quarix-msg; then note "quarix-msg not built: the consumers have no base to read"; return; fi
  mkdir -p "$here" || { fail "cannot make $here"; return; }
  # Only the one header is public: nothing of the library's own headers is installed.
  local installed
  installed=$(cd "$root/include" && find . -type f | sort)
  [[ $installed == "./quarix/msgapi.h" ]] || fail "include/ holds more than quarix/msgapi.h: $installed"

  local link=(-L"$lib" -lmsgapi32 -Wl,-rpath,"$lib")
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "${extra[@]}" -I"$root/include" \
    "$source_dir/tests/packaging/consumer.c" -o "$here/consumer" "${link[@]}" 2>"$here/cc.log" ||
    { fail "the C99 consumer does not build: $(head -c 1500 "$here/cc.log")"; return; }
  "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Wold-style-cast -Werror "${extra[@]}" -I"$root/include" \
    "$source_dir/tests/packaging/consumer.cpp" -o "$here/consumer_cpp" "${link[@]}" 2>"$here/cxx.log" ||
    { fail "the C++ consumer does not build: $(head -c 1500 "$here/cxx.log")"; return; }
  man_example >"$here/list.c"
  grep -q 'MsgOpenArea' "$here/list.c" || { fail "msgapi(3) has no example program"; return; }
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "${extra[@]}" -I"$root/include" \
    "$here/list.c" -o "$here/list" "${link[@]}" 2>"$here/list.log" ||
    fail "the example of msgapi(3) does not build: $(head -c 1500 "$here/list.log")"

  (cd "$here" && env -u LD_LIBRARY_PATH "$root/bin/quarix-msg" add '$base' <"$source_dir/examples/badmsgs.jsonl") ||
    { fail "quarix-msg add of the sample messages failed"; return; }
  local want got rc
  want=$(cd "$here" && env -u LD_LIBRARY_PATH "$root/bin/quarix-msg" list '$base' | cut -f1-5)
  [[ $(wc -l <<<"$want") -eq 9 ]] || { fail "quarix-msg lists $(wc -l <<<"$want") sample messages, not 9"; return; }
  if have ldd; then
    got=$(env -u LD_LIBRARY_PATH ldd "$here/consumer" | awk '$1 == "libmsgapi32.so.1" {print $3}')
    [[ $(readlink -f "$got") == "$(readlink -f "$lib/libmsgapi32.so.1")" ]] ||
      fail "the consumer binds '$got', not the staged library"
  fi
  got=$(cd "$here" && env -u LD_LIBRARY_PATH ./consumer base 2>"$here/c.err")
  rc=$?
  [[ $rc -eq 0 ]] || fail "the C consumer exited with $rc: $(cat "$here/c.err")"
  [[ $(cut -f1-5 <<<"$got") == "$want" ]] || fail "the C consumer read other messages than quarix-msg:"$'\n'"$got"$'\n'"--- quarix-msg:"$'\n'"$want"
  local from_c=$got
  got=$(cd "$here" && env -u LD_LIBRARY_PATH ./consumer_cpp base 2>"$here/cpp.err")
  rc=$?
  [[ $rc -eq 0 ]] || fail "the C++ consumer exited with $rc: $(cat "$here/cpp.err")"
  [[ $got == "$from_c" ]] || fail "the C++ consumer read otherwise than the C one:"$'\n'"$got"
  got=$(cd "$here" && env -u LD_LIBRARY_PATH ./list base 2>&1)
  [[ $(wc -l <<<"$got") -eq 9 && $got == "1 Ivan Petrov: kernel 6.12"* ]] ||
    fail "the example of msgapi(3) printed: $got"

  # The copy, first as it should go, then with the library's crash hook asked for in the
  # environment: a build without the hooks ignores it, a build with them is killed at the write.
  (cd "$here" && env -u LD_LIBRARY_PATH ./consumer base copy >/dev/null 2>"$here/copy.err") ||
    fail "the C consumer's copy failed: $(cat "$here/copy.err")"
  [[ $(cd "$here" && "$root/bin/quarix-msg" list '$copy' | cut -f3-5) == "$(head -n 1 <<<"$want" | cut -f3-5)" ]] ||
    fail "the copy does not hold message 1"
  (cd "$here" && env -u LD_LIBRARY_PATH QUARIX_MSGAPI_KILL_AT_WRITE=1 QUARIX_MSGAPI_FAIL_WRITE=1 \
     ./consumer base hooked >/dev/null 2>"$here/hooked.err")
  rc=$?
  if [[ ${QUARIX_FAULT_HOOKS:-0} == 1 ]]; then
    [[ $rc -eq 137 ]] || fail "this build has the fault hooks, but QUARIX_MSGAPI_KILL_AT_WRITE did not stop the consumer (exit $rc)"
    note "this build carries the fault hooks: the hook-free library is checked in a build without QUARIX_FAULT_HOOKS"
  else
    [[ $rc -eq 0 ]] || fail "the installed libmsgapi32 obeys the fault variables (exit $rc): $(cat "$here/hooked.err")"
    if have strings; then
      local names
      names=$(strings "$lib/libmsgapi32.so.1" | grep -E 'QUARIX_(MSGAPI|IO|FAIL|TEST)_' || true)
      [[ -z $names ]] || fail "the installed libmsgapi32 still names fault variables: $names"
      for p in quarix quarx32p quarix-msg; do
        [[ -x $root/bin/$p ]] || continue
        names=$(strings "$root/bin/$p" | grep -E 'QUARIX_(MSGAPI|IO|FAIL|TEST)_' || true)
        [[ -z $names ]] || fail "the installed $p still names fault variables: $names"
      done
    else
      note "strings not found: the library's texts are not searched for fault variables"
    fi
  fi
}

case $mode in
  install)
    prefix=$scratch/prefix
    "$cmake_cmd" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
      { fail "cmake --install --prefix failed: $(tail -n 20 "$scratch/install.log")"; exit 1; }
    check_layout "$prefix"
    check_programs "$prefix"
    check_example_run "$prefix"

    dest=$scratch/destdir
    DESTDIR=$dest "$cmake_cmd" --install "$build" >"$scratch/destdir.log" 2>&1 ||
      { fail "DESTDIR install failed: $(tail -n 20 "$scratch/destdir.log")"; exit 1; }
    staged=$dest${QUARIX_INSTALL_PREFIX:?}
    check_layout "$staged"
    # The staged tree runs where it lies: nothing points back into the final prefix.
    check_programs "$staged"
    ;;

  consumer)
    dest=$scratch/destdir
    DESTDIR=$dest "$cmake_cmd" --install "$build" >"$scratch/destdir.log" 2>&1 ||
      { fail "DESTDIR install failed: $(tail -n 20 "$scratch/destdir.log")"; exit 1; }
    check_consumers "$dest${QUARIX_INSTALL_PREFIX:?}"
    ;;

  manpages)
    if ! have groff; then echo "SKIP: groff not found (Debian package groff-base)"; exit 77; fi
    pages=$scratch/pages
    mkdir -p "$pages/man1" "$pages/man3"
    cp "$source_dir"/man/*.1 "$pages/man1/" && cp "$source_dir"/man/*.3 "$pages/man3/" || exit 1
    for page in man1/quarix.1 man1/quarx32p.1 man1/quarix-msg.1 man3/msgapi.3; do
      # quarx32p.1 is a .so link to quarix.1, resolved from the manual's top directory.
      warnings=$(cd "$pages" && groff -ww -z -man -Tutf8 "$page" 2>&1)
      rc=$?
      [[ $rc -eq 0 && -z $warnings ]] || fail "groff -ww on $page (exit $rc): $warnings"
    done
    if have mandoc; then
      for page in man1/quarix.1 man1/quarix-msg.1 man3/msgapi.3; do
        lint=$(cd "$pages" && mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint on $page: $lint"
      done
    else
      note "mandoc not found: the mandoc lint is skipped"
    fi
    # Every switch of the program's usage text has its entry in quarix(1).
    if [[ -n ${QUARIX_BUILT_QUARIX:-} && -x $QUARIX_BUILT_QUARIX ]]; then
      rendered=$(cd "$pages" && groff -man -Tutf8 -P-cbou man1/quarix.1 2>/dev/null)
      usage=$("$QUARIX_BUILT_QUARIX" '-?' 2>&1 >/dev/null)
      switches=$(grep -oE '^  -[[:alnum:]?]' <<<"$usage" | sed 's/^  //')
      [[ -n $switches ]] || fail "no switches found in the usage text of quarix"
      for sw in $switches; do
        # The entry is a line of its own that begins with the switch: "-c config_file".
        awk -v sw="$sw" '{ sub(/^ +/, "") } $1 == sw { found = 1 } END { exit !found }' <<<"$rendered" ||
          fail "quarix(1) has no entry for the switch $sw"
      done
    else
      note "quarix not built: the switch list of quarix(1) is not compared"
    fi
    if [[ -n ${QUARIX_BUILT_QUARIX_MSG:-} && -x $QUARIX_BUILT_QUARIX_MSG ]]; then
      rendered=$(cd "$pages" && groff -man -Tutf8 -P-cbou man1/quarix-msg.1 2>/dev/null)
      for cmd in $("$QUARIX_BUILT_QUARIX_MSG" --help | awk '/^commands:/ {on = 1; next} on && /^  [a-z]/ {print $1}'); do
        awk -v cmd="$cmd" '{ sub(/^ +/, "") } $1 == cmd { found = 1 } END { exit !found }' <<<"$rendered" ||
          fail "quarix-msg(1) has no entry for the command $cmd"
      done
    fi
    ;;

  deb)
    for tool in "$cpack_cmd" dpkg-deb dpkg; do
      have "$tool" || { echo "SKIP: $tool not found"; exit 77; }
    done
    have dpkg-shlibdeps || { echo "SKIP: dpkg-shlibdeps not found (Debian package dpkg-dev)"; exit 77; }
    have fakeroot || note "fakeroot not found: cpack runs without it"
    "$cpack_cmd" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
      { fail "cpack -G DEB failed: $(tail -n 30 "$scratch/cpack.log")"; exit 1; }
    if [[ ${QUARIX_FAULT_HOOKS:-0} == 1 ]]; then
      note "this build carries the fault hooks: its packages are checked here, but packages to ship come from a build without QUARIX_FAULT_HOOKS"
    fi
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    [[ -n $version ]] || { fail "no package version in CPackConfig.cmake"; exit 1; }
    root=$scratch/root
    declare -A debs=()
    for pkg in quarix libmsgapi32-1 libmsgapi32-dev; do
      shopt -s nullglob
      found=("$scratch"/out/"${pkg}"_*.deb)
      shopt -u nullglob
      [[ ${#found[@]} -eq 1 ]] || { fail "expected one package $pkg, found ${#found[@]}"; continue; }
      debs[$pkg]=${found[0]}
      deb=${found[0]}
      field() { dpkg-deb -f "$deb" "$1"; }
      [[ $(field Package) == "$pkg" ]] || fail "$deb: Package is '$(field Package)'"
      [[ $(field Version) == "$version" ]] || fail "$pkg: Version is '$(field Version)', not $version"
      [[ $(field Maintainer) =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "$pkg: Maintainer '$(field Maintainer)' is not 'Name <address>'"
      dpkg -x "$deb" "$root" || fail "dpkg -x $deb failed"
      # Every package has its own copyright file (machine-readable, naming the licence) and
      # its compressed changelog.
      doc=$root/usr/share/doc/$pkg
      [[ $(head -n 1 "$doc/copyright" 2>/dev/null) == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
        fail "$pkg: usr/share/doc/$pkg/copyright is missing or not in the Debian copyright format"
      grep -qx 'License: Expat' "$doc/copyright" 2>/dev/null || fail "$pkg: the copyright file does not name the MIT (Expat) licence"
      grep -q '^Copyright: .*the Quarix Manager developers' "$doc/copyright" 2>/dev/null || fail "$pkg: the copyright file names no holder"
      gzip -t "$doc/changelog.gz" 2>/dev/null && [[ $(zcat "$doc/changelog.gz" | head -n 1) == "quarix ($version) "* ]] ||
        fail "$pkg: usr/share/doc/$pkg/changelog.gz is missing or not a changelog of $version"
    done
    if [[ -n ${debs[quarix]:-} ]]; then
      deb=${debs[quarix]}
      [[ $(field Section) == net || $(field Section) == comm ]] || fail "quarix: Section is '$(field Section)'"
      [[ $(field Description) == *FidoNet* ]] || fail "quarix: Description does not describe the program"
      # dpkg-shlibdeps computed Depends from the binaries: the C library is always among them.
      [[ $(field Depends) == *libc6* ]] || fail "quarix: Depends '$(field Depends)' was not computed from the binaries"
      [[ $(field Depends) == *"libmsgapi32-1 (= $version)"* ]] || fail "quarix: Depends '$(field Depends)' lacks libmsgapi32-1 (= $version)"
    fi
    if [[ -n ${debs[libmsgapi32-1]:-} ]]; then
      deb=${debs[libmsgapi32-1]}
      [[ $(field Section) == libs ]] || fail "libmsgapi32-1: Section is '$(field Section)'"
      [[ $(dpkg-deb -I "$deb" shlibs 2>/dev/null) == "libmsgapi32 1 libmsgapi32-1 (>= $version)" ]] ||
        fail "libmsgapi32-1: shlibs is '$(dpkg-deb -I "$deb" shlibs 2>&1)'"
      dpkg-deb -I "$deb" triggers 2>/dev/null | grep -qx 'activate-noawait ldconfig' || fail "libmsgapi32-1: no ldconfig trigger"
      if have readelf; then
        soname=$(readelf -d "$root/usr/$libdir/libmsgapi32.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        [[ $soname == libmsgapi32.so.1 ]] || fail "libmsgapi32-1: the library's soname is '$soname'"
      fi
      [[ -z $(dpkg-deb -c "$deb" | awk '$6 ~ /include|\.so$/') ]] || fail "libmsgapi32-1 carries development files"
    fi
    if [[ -n ${debs[libmsgapi32-dev]:-} ]]; then
      deb=${debs[libmsgapi32-dev]}
      [[ $(field Depends) == "libmsgapi32-1 (= $version)" ]] || fail "libmsgapi32-dev: Depends is '$(field Depends)'"
    fi
    prefix=$root/usr
    check_layout "$prefix"
    check_programs "$prefix"
    if have lintian; then
      # Errors fail; the warnings kept on purpose are the ldconfig calls CPack writes into the
      # library's postinst and postrm next to the trigger.
      lintian --tag-display-limit 0 "${debs[@]}" >"$scratch/lintian.log" 2>&1
      if grep -q '^E: ' "$scratch/lintian.log"; then fail "lintian reports errors: $(grep '^E: ' "$scratch/lintian.log")"; fi
      grep '^W: ' "$scratch/lintian.log" | sed 's/^/-- lintian: /' >&2
    else
      note "lintian not found (Debian package lintian): the packages are not linted"
    fi
    ;;

  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

if ((failures)); then
  echo "packaging $mode: $failures failure(s)" >&2
  exit 1
fi
echo "packaging $mode: passed"
