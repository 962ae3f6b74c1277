#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Stage: the thread test (tests/threads_corpus_test.cpp: many threads
# calling ExtractClassName on the JDK's classes at once) built and run under
# ThreadSanitizer, then the runtime-image test that reads the JDKs' images
# on four threads sharing one open image, then the tool's threaded walk over
# a JDK module's class files and the jars under /usr/share/java and over
# the JDK's runtime image (a class looked up before the image is listed,
# read while a worker lists it), zobr
# relocate's threads over guava and over those jars, and zobr classpath's
# over them (the ct.sym read beside the classes, the checks that wait for
# it); any race report fails it.
set -uo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)

probe='#include <thread>
int main() { std::thread t([] {}); t.join(); }'
if ! echo "$probe" | g++ -fsanitize=thread -x c++ - -o /tmp/zobr-tsan-probe.$$ 2>/dev/null ||
  ! /tmp/zobr-tsan-probe.$$ 2>/dev/null; then
  rm -f /tmp/zobr-tsan-probe.$$
  echo "*** SKIPPED: ThreadSanitizer does not build or run here (g++ with libtsan) ***"
  exit 0
fi
rm -f /tmp/zobr-tsan-probe.$$

cmake --preset tsan >/dev/null &&
  cmake --build --preset tsan -j "$jobs" --target threads_corpus_test jimage_corpus_test zobr_cli ||
  exit 1

corpus=build/release/corpus
bash scripts/extract-corpus.sh "$corpus" >/dev/null || exit 1
if [ ! -d "$corpus/jdk17" ]; then
  echo "*** SKIPPED: no JDK 17 classes to run the thread test on ***"
  exit 0
fi
# halt_on_error: the first race fails the run with TSan's own exit code.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" ZOBR_CORPUS="$corpus" \
  build/tsan/tests/threads_corpus_test --gtest_brief=1 || exit $?
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" ZOBR_CORPUS="$corpus" \
  build/tsan/tests/jimage_corpus_test --gtest_brief=1 \
  --gtest_filter='ImageCorpus.Jdk17ImageEqualsJimageExtract:ImageCorpus.Jdk25ImageEqualsJimageExtract' ||
  exit $?
shopt -s nullglob
jars=(/usr/share/java/*.jar)
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
  build/tsan/tools/zobr name -j 8 "$corpus/jdk17/java.base" "${jars[@]}" >/dev/null
rc=$?
# 1 is a class that failed, which is not this stage's business.
if [ "$rc" -gt 1 ]; then
  echo "40-tsan: zobr name under ThreadSanitizer exited $rc" >&2
  exit 1
fi
# Nested archives (opened one at a time, the writer taking work itself),
# one archive that several operands name (opened once, shared), and a class
# path whose roots are looked up once for many names.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ ${#jars[@]} -gt 0 ] && command -v zip >/dev/null; then
  mkdir -p "$tmp/lib"
  for jar in "${jars[@]:0:24}"; do [ -L "$jar" ] || cp "$jar" "$tmp/lib/"; done
  (cd "$tmp" && zip -q -0 -r stored.jar lib && zip -q -r deflated.jar lib)
  first=$(basename "$(ls "$tmp/lib" | head -1)")
  names=$(build/tsan/tools/zobr name "$tmp/lib/$first" 2>/dev/null | head -200)
  classpath=$(ls "$tmp"/lib/*.jar | tr '\n' ':')
  for run in "name -j 8 $tmp/stored.jar $tmp/deflated.jar $tmp/stored.jar!/lib/$first $tmp/stored.jar!/lib/" \
    "check -j 8 --no-progress -cp $classpath $names"; do
    # shellcheck disable=SC2086
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" build/tsan/tools/zobr $run >/dev/null
    rc=$?
    if [ "$rc" -gt 1 ]; then
      echo "40-tsan: zobr ${run%% *} over nested and shared archives exited $rc" >&2
      exit 1
    fi
  done
fi
home=$(cat "$corpus/jdk17/.jdk")
for run in "name -j 8 $home/lib/modules" \
  "dump -j 8 --system $home java.lang.Object jrt:/java.base/java/util/ jrt:/java.base/java/lang/Object.class"; do
  # shellcheck disable=SC2086
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" build/tsan/tools/zobr $run >/dev/null
  rc=$?
  if [ "$rc" -gt 1 ]; then
    echo "40-tsan: zobr ${run%% *} over the runtime image exited $rc" >&2
    exit 1
  fi
done
echo "40-tsan: zobr name's threaded walk ran race-free"
# zobr relocate's threads over one jar and over several merged into one.
# The rules' wildcards must reach the tool as they stand, not as globs.
shopt -u nullglob
set -f
out=$(mktemp -d)
for args in "--rule com.google.**=x.@1 /usr/share/java/guava.jar" \
  "--rule org.**=x.@1 --rule com.**=y.@1 --nested flatten ${jars[*]}"; do
  # shellcheck disable=SC2086
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
    build/tsan/tools/zobr relocate -j 8 -o "$out/out.jar" $args >/dev/null 2>"$out/err"
  rc=$?
  # 1 is a damaged or colliding input, which is not this stage's business.
  if [ "$rc" -gt 1 ]; then
    cat "$out/err" >&2
    echo "40-tsan: zobr relocate under ThreadSanitizer exited $rc" >&2
    rm -rf "$out"
    exit 1
  fi
done
rm -rf "$out"
echo "40-tsan: zobr relocate's threads ran race-free"
# zobr classpath: its workers, the thread that reads the ct.sym, and the
# checks that wait for it, against the JDK's own release and an older one.
home=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
for release in 11 17; do
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
    build/tsan/tools/zobr classpath -j 8 --jdk "$home" --release "$release" "${jars[@]}" >/dev/null
  rc=$?
  # 1 and 2 are findings or a release that JDK does not hold: not this stage's business.
  if [ "$rc" -gt 2 ]; then
    echo "40-tsan: zobr classpath under ThreadSanitizer exited $rc" >&2
    exit 1
  fi
done
echo "40-tsan: zobr classpath's threads ran race-free"
