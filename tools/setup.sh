#!/usr/bin/env bash
# setup.sh: installs what the build and the tests need on a Debian machine, or says what is missing.
# Usage: tools/setup.sh [--with-interop] [--with-fuzz]
set -euo pipefail

want_interop=0
want_fuzz=0
for arg in "$@"; do
  case "$arg" in
    --with-interop) want_interop=1 ;;
    --with-fuzz) want_fuzz=1 ;;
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
# The library path differs between architectures; trust cmake's GTest module when the header exists.
if [[ ! -e /usr/lib/x86_64-linux-gnu/libgtest.a && -e /usr/include/gtest/gtest.h && "$(uname -m)" != x86_64 ]]; then
  missing=("${missing[@]/libgtest-dev}")
fi

mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk 'NF' | sort -u)
if (( ${#missing[@]} == 0 )); then exit 0; fi

if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
  echo "setup.sh: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup.sh: missing Debian packages: ${missing[*]}" >&2
  echo "setup.sh: install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
