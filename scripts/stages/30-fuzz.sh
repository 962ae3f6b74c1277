#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Stage: the libFuzzer targets (fuzz/), each for a bounded time on its seed
# corpus (the project's malformed fixtures and a sample of the installed
# JDK's classes; for fuzz_archive, small archives made here; for fuzz_jimage,
# small runtime images zobr_fuzz_seeds builds; fuzz_dump and fuzz_decode
# take fuzz_parse's, fuzz_decode also the code and texts of those classes),
# all at once; then every input kept under fuzz/regressions replayed through
# its target. A crash leaves its input in build/fuzz/artifacts/TARGET/ and
# fails the stage.
#   FUZZ_SECONDS=60   time per target (the README: Fuzzing longer)
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(fuzz_parse fuzz_name fuzz_roundtrip fuzz_archive fuzz_jimage fuzz_dump fuzz_decode)
# Each target's seeds; the dump and decode targets take every input the
# parse one gets.
seeds_of() {
  case "$1" in fuzz_dump | fuzz_decode) echo fuzz_parse ;; *) echo "$1" ;; esac
}

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 &&
    echo "$probe" | clang++ -fsanitize=fuzzer,address -x c++ - -o /dev/null 2>/dev/null
}
if ! have_libfuzzer; then
  bash scripts/install-deps.sh clang libclang-rt-14-dev >&2 || true
  if ! have_libfuzzer; then
    echo "*** SKIPPED: fuzzing needs clang with libFuzzer (Debian: clang, libclang-rt-14-dev) ***"
    exit 0
  fi
fi

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" --target fuzzers || exit 1
bin=build/fuzz/fuzz
work=build/fuzz/run
rm -rf "$work"
mkdir -p "$work"

# Seeds: the fixtures, and every 100th JDK or jar class under 6 KiB (the
# same corpus the corpus tests use; extracted once).
corpus=build/release/corpus
bash scripts/extract-corpus.sh "$corpus" >/dev/null || echo "30-fuzz: no class corpus, seeding from the fixtures only" >&2
find "$corpus/jdk17" "$corpus/jars" -name '*.class' -size -6k 2>/dev/null | sort |
  awk 'NR % 100 == 1' | "$bin/zobr_fuzz_seeds" "$work/seeds" || exit 1

# Seeds of the archive target: small archives of a few small jar classes,
# deflated, stored, with zip64 records, made by jar, one nested in another,
# and a jmod.
seeds=$PWD/$work/seeds/fuzz_archive
mkdir -p "$seeds" "$work/archive/x"
find "$corpus/jars" -name '*.class' -size -2k 2>/dev/null | sort | head -3 |
  while read -r class; do cp "$class" "$work/archive/x/"; done
if command -v zip >/dev/null 2>&1 && ls "$work/archive/x/"*.class >/dev/null 2>&1; then
  (cd "$work/archive" && zip -q -X -r "$seeds/deflated.zip" x && zip -q -X -0 -r "$seeds/stored.zip" x &&
    zip -q -X -fz -r "$seeds/zip64.zip" x && cp "$seeds/stored.zip" inner.jar &&
    zip -q -X "$seeds/nested.zip" inner.jar) || exit 1
  # A jmod is a zip behind its 4-byte header, its offsets counted from the zip.
  { printf 'JM\001\000'; cat "$seeds/stored.zip"; } >"$seeds/module.jmod"
  if command -v jar >/dev/null 2>&1; then jar --create --file "$seeds/made-by-jar.jar" -C "$work/archive" x || exit 1; fi
else
  echo "30-fuzz: *** no zip or no small classes: fuzz_archive starts from no seeds ***" >&2
fi

failed=()
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t" "$work/artifacts/$t"
  # A target's own seeds beside those it takes from another.
  own=()
  [ "$(seeds_of "$t")" != "$t" ] && [ -d "$work/seeds/$t" ] && own=("$work/seeds/$t")
  ZOBR_FUZZ_MEMORY_REPORT=1 "$bin/$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -print_final_stats=1 \
    -dict=fuzz/classfile.dict -artifact_prefix="$work/artifacts/$t/" \
    "$work/$t" "$work/seeds/$(seeds_of "$t")" "${own[@]}" >"$work/$t.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}"
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
  added=$(sed -n 's/^stat::new_units_added: *//p' "$work/$t.log")
  cov=$(grep -o 'cov: [0-9]*' "$work/$t.log" | tail -1)
  echo "30-fuzz: $t: ${runs:-?} executions in ${seconds}s, ${added:-?} new inputs, ${cov:-cov: ?}, exit $rc"
  # The worst ratios of model memory to input size (4 KiB and more) and to
  # the bound of fuzz/targets.h (which is checked on every input).
  reports=$(grep -a 'zobr fuzz: model memory' "$work/$t.log" | awk '$8 >= 4096')
  worst=$(printf '%s\n' "$reports" | sort -t'(' -k2 -g | tail -1)
  [ -n "$worst" ] && echo "30-fuzz: $t: worst per byte: ${worst#zobr fuzz: }"
  worst=$(grep -a 'zobr fuzz: model memory' "$work/$t.log" | sort -t, -k2 -g | tail -1)
  [ -n "$worst" ] && echo "30-fuzz: $t: nearest the bound: ${worst#zobr fuzz: }"
  if [ "$rc" -ne 0 ]; then
    failed+=("$t")
    grep -E 'zobr fuzz:|ERROR:|SUMMARY:' "$work/$t.log" | head -5
    echo "30-fuzz: $t failed; its input is in $work/artifacts/$t/ (log $work/$t.log)." \
      "Fix it and keep the input in fuzz/regressions/$t/." >&2
  fi
done

# The kept inputs, replayed under this build's sanitizers too.
for t in "${targets[@]}"; do
  shopt -s nullglob
  inputs=(fuzz/regressions/"$t"/*)
  shopt -u nullglob
  [ ${#inputs[@]} -eq 0 ] && continue
  if "$bin/$t" "${inputs[@]}" >"$work/$t.replay.log" 2>&1; then
    echo "30-fuzz: $t: ${#inputs[@]} regression inputs replayed"
  else
    failed+=("$t regressions")
    tail -20 "$work/$t.replay.log"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "30-fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
