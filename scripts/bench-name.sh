#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures `zobr name -j N` over a directory of class files (by default the
# JDK 17 corpus of the release build) at 1, 2, 4 and all processors, beside
#  - the floor it cannot go below: zobr_name_floor, the same walk of the
#    directory and, on as many threads, the system calls reading the files
#    takes (open, fstat, read, close), nothing parsed or printed; and the
#    same with the two stats `zobr name` makes of each file before them
#    (its own check of the path, then ExtractClassName's);
#  - the JVM taking the same names with ASM on as many threads, warm, the
#    files read from disk and from memory (bench/jvm/PeerBench.java --names).
# The programs take turns, RUNS times (default 5), and the medians of the
# wall times are compared; the files are read once first, so that every
# run finds them in the page cache. `zobr name` and the floor are whole
# processes (start, walk, exit); the JVM's figures are per pass inside one
# warm process, after its walk.
#   bench-name.sh [DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release/corpus/jdk17}
runs=${2:-5}
tool=build/release/tools/zobr
floor=build/bench/bench/zobr_name_floor
[ -x "$tool" ] || { echo "bench-name: build the release preset first" >&2; exit 1; }
[ -d "$dir" ] || { echo "bench-name: no $dir (run the corpus tests once)" >&2; exit 1; }
if [ ! -x "$floor" ]; then
  { cmake --preset bench && cmake --build --preset bench -j6 --target zobr_name_floor; } >/dev/null ||
    { echo "bench-name: the bench preset did not build zobr_name_floor" >&2; exit 1; }
fi
asm=/usr/share/java/asm.jar:/usr/share/java/asm-tree.jar
jdk=
for home in /usr/lib/jvm/*25*; do
  [ -x "$home/bin/javac" ] && [ -x "$home/bin/java" ] && [ -f /usr/share/java/asm.jar ] && jdk=$home && break
done
classes=build/bench/jvm
if [ -n "$jdk" ] && { [ ! -f "$classes/PeerBench.class" ] || [ bench/jvm/PeerBench.java -nt "$classes/PeerBench.class" ]; }; then
  mkdir -p "$classes"
  "$jdk/bin/javac" --release 25 -Xlint:all -Werror -cp "$asm" -d "$classes" bench/jvm/PeerBench.java
fi

files=$(find "$dir" -name '*.class' | wc -l)
all=$(nproc)
echo "bench-name: $files class files in $dir, $runs runs each, $all processors"
echo "bench-name: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$tool" name -j "$all" "$dir" >/dev/null

# ms COMMAND...: the wall time of one run, in milliseconds.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
# The JVM's median per pass, in ms, from PeerBench's table (ns per file).
jvm_ms() {
  awk -v n="$files" -v pattern="$1" '$0 ~ pattern { for (k = NF; k > 0; --k) if ($k ~ /^[0-9]+$/) { v[++c] = $k } ; print v[2] * n / 1e6; exit }'
}

printf '  %-6s %12s %12s %12s %9s %9s %12s %12s %9s\n' "" "zobr name" "floor" "+ 2 stats" \
  "/ floor" "/ +stats" "JVM, disk" "JVM, memory" "/ JVM"
for jobs in 1 2 4 "$all"; do
  name=() bare=() stats=()
  for ((i = 0; i < runs; ++i)); do
    name+=("$(ms "$tool" name -j "$jobs" "$dir")")
    bare+=("$(ms "$floor" -j "$jobs" "$dir")")
    stats+=("$(ms "$floor" -j "$jobs" --calls tool "$dir")")
  done
  n=$(median "${name[@]}") b=$(median "${bare[@]}") s=$(median "${stats[@]}")
  disk=- memory=- versus=-
  if [ -n "$jdk" ]; then
    out=$("$jdk/bin/java" -cp "$asm:$classes" PeerBench --names --threads "$jobs" --passes "$runs" "$dir")
    disk=$(jvm_ms 'from disk' <<<"$out")
    memory=$(jvm_ms 'from memory' <<<"$out")
    versus=$(awk -v a="$n" -v b="$disk" 'BEGIN { printf "%.2f", a / b }')
  fi
  awk -v j="$jobs" -v n="$n" -v b="$b" -v s="$s" -v d="$disk" -v m="$memory" -v v="$versus" \
    -v list="${name[*]}" 'BEGIN {
    printf "  -j %-3s %9d ms %9d ms %9d ms %9.2f %9.2f %9s ms %9s ms %9s   (zobr runs in ms: %s)\n",
      j, n, b, s, n / b, n / s, d, m, v, list
  }'
done
echo "bench-name: target: zobr name at -j $all within 1.2 x the floor at the same -j"
echo "bench-name: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
