#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds zobr and runs every test: the unit and corpus tests in an optimised
# build and again under AddressSanitizer, LeakSanitizer and UBSan, then each
# further stage in scripts/stages (Windows DLL under wine, fuzzing, threads,
# valgrind, ...) in name order. A stage that cannot run here says so in one
# loud SKIPPED line. Exits non-zero when anything fails.
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the optimised build's tests only
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh || echo "test.sh: carrying on without the missing packages" >&2

failed=()
run() {  # run LABEL COMMAND...: runs it, records a failure under LABEL
  local label=$1
  shift
  echo "=== $label"
  if ! "$@"; then failed+=("$label"); fi
}

build_and_test() {  # build_and_test PRESET
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" &&
    ctest --preset "$1" -j "$jobs"
}

sampled_build_and_test() {  # sampled_build_and_test PRESET STEP
  local preset=$1
  ZOBR_CORPUS_STEP=$2 build_and_test "$preset"
}

# The optimised build runs the corpus tests on every class; the sanitizer
# build, several times slower, on every ZOBR_ASAN_CORPUS_STEP-th class of
# each corpus (the same fixed sample every run).
run "release build and tests" build_and_test release
if [ "${1:-}" != --quick ]; then
  run "sanitizer build and tests" sampled_build_and_test asan "${ZOBR_ASAN_CORPUS_STEP:-4}"
  for stage in scripts/stages/*.sh; do
    [ -e "$stage" ] || continue
    run "stage $(basename "$stage" .sh)" bash "$stage"
  done
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'test.sh: FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "test.sh: all passed"
