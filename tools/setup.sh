#!/usr/bin/env bash
# setup.sh: installs what the build and the tests need on a Debian machine, or says what is missing.
# Usage: tools/setup.sh [--with-interop] [--with-fuzz] [--with-windows]
#   --with-windows  the mingw-w64 cross compiler and wine, and GoogleTest built with that
#                   compiler into build/gtest-mingw (once), for the windows presets
set -euo pipefail

want_interop=0
want_fuzz=0
want_windows=0
for arg in "$@"; do
  case "$arg" in
    --with-interop) want_interop=1 ;;
    --with-fuzz) want_fuzz=1 ;;
    --with-windows) want_windows=1 ;;
    *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
need() {  # need <command-or-file> <debian-package>
  if [[ "$1" == /* ]]; then [[ -e "$1" ]] || missing+=("$2"); else command -v "$1" >/dev/null 2>&1 || missing+=("$2"); fi
}
need cmake cmake
need ninja ninja-build
need g++ g++
need python3 python3
need /usr/include/gtest/gtest.h libgtest-dev
need /usr/lib/x86_64-linux-gnu/libgtest.a libgtest-dev
need groff groff
need dpkg-shlibdeps dpkg-dev
need lintian lintian
need gzip gzip
need /usr/include/benchmark/benchmark.h libbenchmark-dev
if (( want_interop )); then need crashmail crashmail; fi
if (( want_fuzz )); then need clang++ clang; need /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev; fi
if (( want_windows )); then
  need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
  need wine wine
  need /usr/lib/wine/wine64 wine64
  need /usr/src/googletest/CMakeLists.txt googletest
fi
# The library path differs between architectures; trust cmake's GTest module when the header exists.
if [[ ! -e /usr/lib/x86_64-linux-gnu/libgtest.a && -e /usr/include/gtest/gtest.h && "$(uname -m)" != x86_64 ]]; then
  missing=("${missing[@]/libgtest-dev}")
fi

mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk 'NF' | sort -u)

# GoogleTest for the cross build, from Debian's sources, into the prefix the toolchain file
# names; built once per checkout.
build_mingw_gtest() {
  local root prefix work
  root="$(cd "$(dirname "$0")/.." && pwd)"
  prefix="$root/build/gtest-mingw"
  [[ -e "$prefix/lib/libgtest.a" && -e "$prefix/lib/libgtest_main.a" ]] && return 0
  work="$root/build/gtest-mingw-build"
  echo "setup.sh: building GoogleTest for Windows into $prefix" >&2
  cmake -S /usr/src/googletest -B "$work" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$work" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
}

if (( ${#missing[@]} == 0 )); then
  if (( want_windows )); then build_mingw_gtest; fi
  exit 0
fi

if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
  echo "setup.sh: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  if (( want_windows )); then build_mingw_gtest; fi
else
  echo "setup.sh: missing Debian packages: ${missing[*]}" >&2
  echo "setup.sh: install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
