#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and the tests need, when they are
# missing and we may (root with apt-get). Otherwise it says loudly what is
# missing and leaves the decision to the caller.
#   install-deps.sh [--bench] [EXTRA_PACKAGE...]
# --bench adds what only the benchmarks need (ASM for the JVM peer benchmark,
# scripts/bench-peer.sh); the build, the tests and CI do without it.
set -uo pipefail
bench=0
if [ "${1:-}" = --bench ]; then
  bench=1
  shift
fi

# command-or-file -> package
declare -A needs=(
  [cmake]=cmake [ninja]=ninja-build [g++]=g++ [clang++]=clang
  [/usr/include/gtest/gtest.h]=libgtest-dev [/usr/include/gmock/gmock.h]=libgmock-dev
  [/usr/include/benchmark/benchmark.h]=libbenchmark-dev
  [valgrind]=valgrind [javac]=openjdk-17-jdk-headless [jimage]=openjdk-17-jdk-headless
  [unzip]=unzip [pkg-config]=pkgconf [groff]=groff-base [git]=git
  [zip]=zip [/usr/include/zip.h]=libzip-dev [lintian]=lintian
)
if [ "$bench" -eq 1 ]; then
  needs+=([/usr/share/java/asm.jar]=libasm-java [/usr/share/java/asm-tree.jar]=libasm-java)
fi
missing=()
for what in "${!needs[@]}"; do
  if [[ $what == /* ]]; then [ -e "$what" ] && continue
  else command -v "$what" >/dev/null 2>&1 && continue
  fi
  # jimage lives in the JDK's own bin directory, not always on PATH.
  if [ "$what" = jimage ] && ls /usr/lib/jvm/*/bin/jimage >/dev/null 2>&1; then continue; fi
  missing+=("${needs[$what]}")
done
missing+=("$@")
[ ${#missing[@]} -eq 0 ] && exit 0
readarray -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  exit $?
fi
echo "install-deps: *** MISSING: ${missing[*]} (not root, or no apt-get: install them yourself) ***" >&2
exit 1
