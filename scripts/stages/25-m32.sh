#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Stage: the 32-bit Linux build. The library, the tool and every test are
# built with -m32 (the m32 preset) and run natively: the unit tests, the
# corpus tests (names against the JDK's own, round trip, attributes, pool
# index) on every ZOBR_M32_CORPUS_STEP-th class of each corpus (default 8),
# the command-line tests and the resource bound. GoogleTest has no i386
# package beside the 64-bit one, so it is built here for -m32 from the
# sources libgtest-dev installs; the tool's archive reader links the i386
# libzip (libzip-dev:i386, found through its own pkg-config directory), and
# its relocate command the i386 libdeflate (libdeflate-dev:i386), its
# classpath command the i386 libcrypto (libssl-dev:i386).
# Installs gcc-multilib, g++-multilib, libzip-dev:i386, libdeflate-dev:i386
# and libssl-dev:i386 when it can (root on Debian); otherwise says in one
# loud line that the stage was skipped.
set -uo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
step=${ZOBR_M32_CORPUS_STEP:-8}

skip() {
  echo "*** SKIPPED: 32-bit Linux stage: $* ***"
  exit 0
}

probe_m32() {
  local exe=/tmp/zobr-m32-probe.$$
  echo '#include <cstdio>
int main() { return sizeof(void*) == 4 ? 0 : 1; }' | g++ -m32 -x c++ - -o "$exe" 2>/dev/null &&
    "$exe"
  local status=$?
  rm -f "$exe"
  return $status
}

if ! probe_m32; then
  bash scripts/install-deps.sh gcc-multilib g++-multilib ||
    skip "needs gcc-multilib and g++-multilib (not root on Debian, so not installed)"
  probe_m32 || skip "g++ -m32 still builds or runs nothing after installing gcc-multilib"
fi
i386_pc=/usr/lib/i386-linux-gnu/pkgconfig
if [ ! -f "$i386_pc/libzip.pc" ] || [ ! -f "$i386_pc/libdeflate.pc" ] ||
  [ ! -f "$i386_pc/libcrypto.pc" ]; then
  if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  bash scripts/install-deps.sh libzip-dev:i386 libdeflate-dev:i386 libssl-dev:i386 ||
    skip "needs libzip-dev:i386, libdeflate-dev:i386 and libssl-dev:i386 (not root on Debian, so not installed)"
  [ -f "$i386_pc/libzip.pc" ] || skip "libzip-dev:i386 still missing after installing"
  [ -f "$i386_pc/libdeflate.pc" ] || skip "libdeflate-dev:i386 still missing after installing"
  [ -f "$i386_pc/libcrypto.pc" ] || skip "libssl-dev:i386 still missing after installing"
fi
export PKG_CONFIG_LIBDIR=$i386_pc:/usr/share/pkgconfig
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  skip "needs the GoogleTest sources of libgtest-dev (/usr/src/googletest)"

deps=$PWD/build/m32-deps
if [ ! -f "$deps/.done" ]; then
  echo "25-m32: building GoogleTest for -m32"
  log=build/m32-gtest.log
  mkdir -p build
  rm -rf build/m32-gtest "$deps"
  { cmake -S /usr/src/googletest -B build/m32-gtest -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_INSTALL_PREFIX="$deps" &&
      cmake --build build/m32-gtest -j "$jobs" && cmake --install build/m32-gtest; } >"$log" 2>&1 ||
    { cat "$log" >&2; echo "25-m32: building GoogleTest for -m32 failed" >&2; exit 1; }
  touch "$deps/.done"
fi

cmake --preset m32 >/dev/null && cmake --build --preset m32 -j "$jobs" || exit 1
# The programs are 32-bit, or the stage proves nothing.
for program in build/m32/tools/zobr build/m32/libzobr.so build/m32/tests/classfile_test; do
  readelf -h "$program" | grep -q 'Class: *ELF32' ||
    { echo "25-m32: $program is not a 32-bit program" >&2; exit 1; }
done
# The corpus the release tests extracted serves this build too.
if [ -d build/release/corpus ] && [ ! -e build/m32/corpus ]; then
  ln -s ../release/corpus build/m32/corpus
fi
ZOBR_CORPUS_STEP=$step ctest --preset m32 -j "$jobs"
