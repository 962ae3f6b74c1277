#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures `zobr name -j N` over every jar under /usr/share/java read as
# archives, against the same classes extracted as files (the jars part of
# the release build's corpus) and against two floors of only inflating every
# class entry, nothing parsed (bench/inflate_floor.cpp): through libzip
# alone, and through the tool's own archive reader; at one and at all
# processors: the median wall time of RUNS runs of each, in one run
# interleaved, with files per second and the ratios to the floors.
#   bench-archives.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
files_dir=build/release/corpus/jars
[ -d "$files_dir" ] || { echo "bench-archives: no $files_dir (run the corpus tests once)" >&2; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench -j8 --target zobr_cli zobr_inflate_floor >/dev/null
tool=build/bench/tools/zobr
floor=build/bench/bench/zobr_inflate_floor

# Each real jar once, as the corpus extracts them (versioned names are links).
jars=()
for jar in /usr/share/java/*.jar; do [ -L "$jar" ] || jars+=("$jar"); done
# A jar of no classes (Debian ships a few) makes the tool exit 1 after the
# others are read: the work timed is the same.
classes=$({ "$tool" name "${jars[@]}" 2>/dev/null || [ $? -eq 1 ]; } | wc -l)
files=$(find "$files_dir" -name '*.class' | wc -l)
all=$(nproc)
echo "bench-archives: ${#jars[@]} jars, $classes classes in them; $files extracted files; $runs runs each, $all processors"
echo "bench-archives: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$floor" -j "$all" "${jars[@]}" >/dev/null
"$floor" --libzip -j "$all" "${jars[@]}" >/dev/null
"$tool" name -j "$all" "$files_dir" >/dev/null || [ $? -eq 1 ]

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
time_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || [ $? -eq 1 ]
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
for jobs in 1 "$all"; do
  a=() f=() z=() r=()
  for ((i = 0; i < runs; ++i)); do
    a+=("$(time_us "$tool" name -j "$jobs" "${jars[@]}")")
    f+=("$(time_us "$tool" name -j "$jobs" "$files_dir")")
    z+=("$(time_us "$floor" --libzip -j "$jobs" "${jars[@]}")")
    r+=("$(time_us "$floor" -j "$jobs" "${jars[@]}")")
  done
  ma=$(printf '%s\n' "${a[@]}" | median)
  mf=$(printf '%s\n' "${f[@]}" | median)
  mz=$(printf '%s\n' "${z[@]}" | median)
  mr=$(printf '%s\n' "${r[@]}" | median)
  awk -v j="$jobs" -v a="$ma" -v f="$mf" -v z="$mz" -v r="$mr" -v n="$classes" -v nf="$files" 'BEGIN {
    printf "  -j %-3s archives %7.3f s %8.0f classes/s  %.2fx the libzip floor, %.2fx the reader floor\n", j, a / 1e6, n / (a / 1e6), a / z, a / r
    printf "  -j %-3s files    %7.3f s %8.0f files/s    %.2fx the libzip floor\n", j, f / 1e6, nf / (f / 1e6), f / z
    printf "  -j %-3s floor    %7.3f s %8.0f entries/s  (inflate only, libzip alone)\n", j, z / 1e6, n / (z / 1e6)
    printf "  -j %-3s floor    %7.3f s %8.0f entries/s  (inflate only, the tool'"'"'s reader)\n", j, r / 1e6, n / (r / 1e6)
  }'
done
echo "bench-archives: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
