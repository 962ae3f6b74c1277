#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures `zobr dump` against `javap -v -p` on the same classes, in one run
# with the measurements interleaved: the 1,370 classes of JDK 17's java/util
# and the whole JDK 17 corpus of the release build, zobr as text and as
# JSON (one thread and all processors), javap once per batch of files. With
# OLD_ZOBR=path it also times an earlier build's dump against this one, the
# same options and both formats, each pinned to one core (the first this
# process may run on).
# Reports the median wall time of RUNS runs of each and the ratios. Output
# goes to /dev/null; the files are read once first, so every run finds them
# in the page cache.
#   bench-dump.sh [RUNS]     (default 3; javap on all of JDK 17 takes ~1 min a run)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
tool=build/release/tools/zobr
corpus=build/release/corpus/jdk17
[ -x "$tool" ] || { echo "bench-dump: build the release preset first" >&2; exit 1; }
[ -d "$corpus" ] || { echo "bench-dump: no $corpus (run the corpus tests once)" >&2; exit 1; }
javap="$(cat "$corpus/.jdk")/bin/javap"
[ -x "$javap" ] || { echo "bench-dump: no $javap" >&2; exit 1; }
old=${OLD_ZOBR:-}
core=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
if [ -n "$old" ] && ! command -v taskset >/dev/null; then
  echo "bench-dump: OLD_ZOBR needs taskset (util-linux)" >&2
  exit 1
fi
all=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$corpus/java.base/java/util" -name '*.class' | sort >"$work/util"
find "$corpus" -name '*.class' | sort >"$work/jdk"

# name -> list of run times in microseconds
declare -A times
measure() { # NAME COMMAND...
  local name=$1 start end
  shift
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  times[$name]+="$(((end - start) / 1000)) "
}
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

run_set() { # SET (util or jdk)
  local set=$1 list=$work/$1
  measure "$set zobr text -j1" xargs -a "$list" "$tool" dump -p --lenient -j 1
  measure "$set zobr text -j$all" xargs -a "$list" "$tool" dump -p --lenient
  measure "$set zobr json -j1" xargs -a "$list" "$tool" dump -p --lenient --format json -j 1
  measure "$set zobr json -j$all" xargs -a "$list" "$tool" dump -p --lenient --format json
  if [ -n "$old" ]; then
    # Both on one core: an earlier dump may have no -j and use every core.
    measure "$set old zobr text" taskset -c "$core" xargs -a "$list" "$old" dump -p --lenient
    measure "$set new zobr text" taskset -c "$core" xargs -a "$list" "$tool" dump -p --lenient
    measure "$set old zobr json" taskset -c "$core" xargs -a "$list" "$old" dump -p --lenient --format json
    measure "$set new zobr json" taskset -c "$core" xargs -a "$list" "$tool" dump -p --lenient --format json
  fi
  # javap takes many files per JVM; xargs starts one JVM per ~2000.
  measure "$set javap -v -p" xargs -n 2000 -a "$list" "$javap" -v -p
}

echo "bench-dump: $(wc -l <"$work/util") classes of java/util, $(wc -l <"$work/jdk") of JDK 17;" \
  "$runs runs each; $all processors; javap $("$javap" -version 2>&1)"
echo "bench-dump: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
xargs -a "$work/jdk" cat >/dev/null
for ((i = 0; i < runs; ++i)); do
  run_set util
  run_set jdk
done
echo "bench-dump: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for set in util jdk; do
  javap_us=$(median "$set javap -v -p")
  for name in "zobr text -j1" "zobr text -j$all" "zobr json -j1" "zobr json -j$all" "javap -v -p"; do
    us=$(median "$set $name")
    awk -v s="$set" -v n="$name" -v us="$us" -v j="$javap_us" -v all="${times[$set $name]}" 'BEGIN {
      m = split(all, t, " "); list = ""
      for (k = 1; k <= m; ++k) list = list sprintf(" %.0f", t[k] / 1000)
      printf "  %-4s %-16s median %8.3f s   javap/this %6.1fx   (runs in ms:%s)\n", s, n, us / 1e6, j / us, list
    }'
  done
  if [ -n "$old" ]; then
    for format in text json; do
      o=$(median "$set old zobr $format")
      n=$(median "$set new zobr $format")
      awk -v s="$set" -v f="$format" -v o="$o" -v n="$n" 'BEGIN {
        printf "  %-4s old dump %s %.3f s, this dump %s %.3f s (both on one core): this/old %.2f\n", s, f, o / 1e6, f, n / 1e6, n / o
      }'
    done
  fi
done
