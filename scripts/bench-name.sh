#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures `zobr name -j N` over a directory of class files (by default the
# JDK 17 corpus of the release build) at 1, 2, 4 and all processors: the
# median wall time of RUNS runs and the files per second it gives. The
# files are read once first, so that every run finds them in the page cache.
#   bench-name.sh [DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release/corpus/jdk17}
runs=${2:-5}
tool=build/release/tools/zobr
[ -x "$tool" ] || { echo "bench-name: build the release preset first" >&2; exit 1; }
[ -d "$dir" ] || { echo "bench-name: no $dir (run the corpus tests once)" >&2; exit 1; }

files=$(find "$dir" -name '*.class' | wc -l)
all=$(nproc)
echo "bench-name: $files class files in $dir, $runs runs each, $all processors"
echo "bench-name: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$tool" name -j "$all" "$dir" >/dev/null
for jobs in 1 2 4 "$all"; do
  times=()
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    "$tool" name -j "$jobs" "$dir" >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  awk -v j="$jobs" -v us="$median" -v n="$files" -v all="${times[*]}" 'BEGIN {
    m = split(all, t, " "); list = ""
    for (k = 1; k <= m; ++k) list = list sprintf(" %.0f", t[k] / 1000)
    printf "  -j %-3s median %6.3f s %8.0f files/s   (runs in ms:%s)\n", j, us / 1e6, n / (us / 1e6), list
  }'
done
echo "bench-name: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
