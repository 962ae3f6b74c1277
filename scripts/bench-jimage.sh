#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures the tool's runtime-image reader (bench/jimage_read.cpp) on the
# image of a JDK 25: opening it, listing it and reading every class, against
# reading the same classes as files that the JDK's jimage extracted to a
# directory; and opening (and listing) the image against opening a jar of as
# many entries, the extracted files zipped. The median wall time of RUNS
# runs of each, interleaved, on one processor (taskset), with the ratios.
# The extracted files and the jar are made once, under build/bench/jimage.
#   bench-jimage.sh [RUNS] [JDK_HOME]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
home=${2:-}
if [ -z "$home" ]; then
  for release in /usr/lib/jvm/*/release; do
    if grep -q '^JAVA_VERSION="25' "$release"; then home=$(dirname "$release"); break; fi
  done
fi
image=$home/lib/modules
[ -f "$image" ] || { echo "bench-jimage: no JDK 25 image (give its home as the second argument)" >&2; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench -j6 --target zobr_jimage_read >/dev/null
tool=build/bench/bench/zobr_jimage_read

work=build/bench/jimage
if [ ! -f "$work/.done" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  "$home/bin/jimage" extract --dir "$work/files" "$image"
  # Every resource jimage wrote, no directory entries: as many entries as
  # the image has resources.
  (cd "$work/files" && zip -q -r -D -X ../all.jar .)
  touch "$work/.done"
fi
cpu=${BENCH_CPU:-2}
pin() { taskset -c "$cpu" "$@"; }
echo "bench-jimage: $image; $(unzip -Z1 "$work/all.jar" | wc -l) entries in the jar; $runs runs each on processor $cpu"
echo "bench-jimage: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
pin "$tool" image "$image" >/dev/null
pin "$tool" files "$work/files" >/dev/null

median() { sort -g | sed -n "$(((runs + 1) / 2))p"; }
ms() { awk '{ print $(NF - 1) }'; }
i=() f=() oi=() oj=()
for ((r = 0; r < runs; ++r)); do
  i+=("$(pin "$tool" image "$image" | ms)")
  f+=("$(pin "$tool" files "$work/files" | ms)")
  oi+=("$(pin "$tool" open-image "$image" 11 | ms)")
  oj+=("$(pin "$tool" open-jar "$work/all.jar" 11 | ms)")
done
pin "$tool" image "$image"
pin "$tool" files "$work/files"
mi=$(printf '%s\n' "${i[@]}" | median)
mf=$(printf '%s\n' "${f[@]}" | median)
moi=$(printf '%s\n' "${oi[@]}" | median)
moj=$(printf '%s\n' "${oj[@]}" | median)
awk -v i="$mi" -v f="$mf" -v oi="$moi" -v oj="$moj" 'BEGIN {
  printf "  read every class: image %8.1f ms, extracted files %8.1f ms: %.2fx\n", i, f, i / f
  printf "  open and list:    image %8.1f ms, jar             %8.1f ms: %.2fx\n", oi, oj, oi / oj
}'
echo "bench-jimage: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
