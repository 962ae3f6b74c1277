#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures the commands on a JDK 25's runtime image, in one run with the
# measurements interleaved, against what each stands in for:
#   - `zobr dump java.lang.String` against `javap -v java.lang.String`, on
#     every processor and pinned to one (target: 1/20 of javap's time or
#     less);
#   - `zobr name` over the whole image against `zobr name` over the same
#     classes as `jimage extract` writes them (the release build's corpus),
#     on one thread and on all (target: 1.5 times or less);
#   - opening and listing the image against opening and listing a jar of as
#     many entries (the extracted files zipped): `zobr name` of a module
#     that is not there, which lists and looks (target: 1 time or less).
# Reports the median wall time of RUNS runs of each and the ratios. Output
# goes to /dev/null; the image and the files are read once first.
#   bench-jrt.sh [RUNS] [JDK_HOME]     (default 11 runs; the JDK 25 under /usr/lib/jvm)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
home=${2:-}
if [ -z "$home" ]; then
  for release in /usr/lib/jvm/*/release; do
    if grep -q '^JAVA_VERSION="25' "$release"; then home=$(dirname "$release"); break; fi
  done
fi
image=$home/lib/modules
tool=build/release/tools/zobr
corpus=build/release/corpus/jdk25
[ -f "$image" ] || { echo "bench-jrt: no JDK 25 image (give its home as the second argument)" >&2; exit 1; }
[ -x "$tool" ] || { echo "bench-jrt: build the release preset first" >&2; exit 1; }
[ -d "$corpus" ] || { echo "bench-jrt: no $corpus (run the corpus tests once)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "bench-jrt: needs taskset (util-linux)" >&2; exit 1; }
jar=build/bench/jrt/all.jar
if [ ! -f "$jar" ]; then
  mkdir -p "$(dirname "$jar")"
  # Every resource jimage wrote, no directory entries, none of the corpus's
  # own dot-files: as many entries as the image has resources.
  (cd "$corpus" && zip -q -r -D -X "$OLDPWD/$jar" . -x '.*')
fi
all=$(nproc)
core=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')

declare -A times # name -> run times in microseconds
measure() {      # NAME COMMAND...
  local name=$1 start end
  shift
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  times[$name]+="$(((end - start) / 1000)) "
}
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "bench-jrt: $image; $(unzip -Z1 "$jar" | wc -l) entries in the jar; $runs runs each; $all processors, one is $core"
echo "bench-jrt: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$image" "$jar" >/dev/null
"$tool" name -j "$all" "$corpus" >/dev/null
for ((i = 0; i < runs; ++i)); do
  measure "dump String" "$tool" dump --system "$home" java.lang.String
  measure "javap String" "$home/bin/javap" -v java.lang.String
  measure "dump String, one core" taskset -c "$core" "$tool" dump --system "$home" java.lang.String
  measure "javap String, one core" taskset -c "$core" "$home/bin/javap" -v java.lang.String
  for j in 1 "$all"; do
    measure "name image -j$j" "$tool" name -j "$j" "$image"
    measure "name files -j$j" "$tool" name -j "$j" "$corpus"
  done
  measure "open image" taskset -c "$core" "$tool" name "$image!/no.such.module/"
  measure "open jar" taskset -c "$core" "$tool" name "$jar!/no.such.module/"
done
echo "bench-jrt: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
row() { # LABEL A B TARGET
  awk -v l="$1" -v a="$(median "$2")" -v b="$(median "$3")" -v t="$4" 'BEGIN {
    printf "  %-36s %9.1f ms against %9.1f ms: %6.3fx (target %s)\n", l, a / 1000, b / 1000, a / b, t
  }'
}
row "dump java.lang.String / javap -v" "dump String" "javap String" "0.05 or less"
row "  the same on one core" "dump String, one core" "javap String, one core" "0.05 or less"
for j in 1 "$all"; do
  row "name image / extracted files, -j$j" "name image -j$j" "name files -j$j" "1.5 or less"
done
row "open and list image / jar" "open image" "open jar" "1 or less"
