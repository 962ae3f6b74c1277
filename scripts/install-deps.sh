#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and the tests need, when they are
# missing and we may (root with apt-get). Otherwise it says loudly what is
# missing and leaves the decision to the caller.
#   install-deps.sh [--bench] [EXTRA_PACKAGE...]
# --bench adds what only the benchmarks need (ASM for the JVM peer benchmark,
# scripts/bench-peer.sh; jarjar, maven and maven-shade for
# scripts/bench-relocate.sh); the build, the tests and CI do without it.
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
  [/usr/include/libdeflate.h]=libdeflate-dev [/usr/include/openssl/evp.h]=libssl-dev
  # Jars nobody here wrote that zobr relocate's tests rename and load.
  [/usr/share/java/guava.jar]=libguava-java [/usr/share/java/commons-lang3.jar]=libcommons-lang3-java
  [/usr/share/java/commons-io.jar]=libcommons-io-java
  [/usr/share/java/commons-collections4.jar]=libcommons-collections4-java
  [/usr/share/java/asm-9.4.jar]=libasm-java [/usr/share/java/slf4j-api.jar]=libslf4j-java
  [/usr/share/java/jdom2-2.0.5.jar]=libjdom2-java [/usr/share/java/jaxen.jar]=libjaxen-java
  [/usr/share/java/commons-cli.jar]=libcommons-cli-java
)
if [ "$bench" -eq 1 ]; then
  needs+=([/usr/share/java/asm.jar]=libasm-java [/usr/share/java/asm-tree.jar]=libasm-java)
  # The anchors zobr relocate is measured and compared against.
  needs+=([/usr/share/java/jarjar.jar]=libjarjar-java [mvn]=maven
    [/usr/share/maven-repo/org/apache/maven/plugins/maven-shade-plugin]=libmaven-shade-plugin-java)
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
