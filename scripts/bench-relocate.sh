#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times zobr relocate against jarjar 1.4 and maven-shade-plugin 3.4.1's
# shader (scripts/relocate-anchors.sh), as whole processes, on guava and on
# a set of ten jars of /usr/share/java (merged into one jar beforehand, as
# jarjar takes one input), under the same rules. Each round runs every
# command once, in turn, so that a change of load falls on all alike;
# prints the median wall time and peak memory of each command and the
# ratios of one run between the anchors and zobr.
#   bench-relocate.sh [--rounds R] [--jobs N] [--cpus LIST]
# R rounds (default 5); N threads for the parallel zobr row (default: one
# per processor the process may use); LIST: taskset's CPU list for every
# command (default: none).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
jobs=$(nproc)
cpus=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --cpus) cpus=${2:?}; shift 2 ;;
    -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-relocate: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
bash scripts/install-deps.sh --bench || true
zobr=build/release/tools/zobr
[ -x "$zobr" ] || { echo "bench-relocate: build zobr first (cmake --build --preset release)" >&2; exit 1; }
source scripts/relocate-anchors.sh
anchor_ready jarjar && anchor_ready shade || exit 1
dir=build/bench-relocate
rm -rf "$dir"
mkdir -p "$dir"

set_jars=(commons-lang3 commons-io commons-collections4 asm-9.4 asm-tree-9.4 asm-commons-9.4
  slf4j-api jdom2-2.0.5 jaxen commons-cli)
printf 'rule com.google.** shaded.guava.@1\n' >"$dir/guava.rules"
printf 'rule %s z.%s.@1\n' org.apache.commons.** apache org.objectweb.asm.** asm \
  org.slf4j.** slf4j org.jdom2.** jdom2 org.jaxen.** jaxen >"$dir/set.rules"
# The set as one jar: each jar's entries, the first of two of one name kept.
mkdir -p "$dir/set"
for ((i = ${#set_jars[@]} - 1; i >= 0; i--)); do
  (cd "$dir/set" && unzip -qo "/usr/share/java/${set_jars[i]}.jar")
done
(cd "$dir/set" && zip -qr ../set.jar .)
rm -rf "$dir/set"

run() {  # run NAME COMMAND...: one timed run, "wall peak-KiB" appended to NAME's file
  local name=$1
  shift
  local pin=()
  [ -n "$cpus" ] && pin=(taskset -c "$cpus")
  /usr/bin/time -f '%e %M' -o "$dir/$name.last" "${pin[@]}" "$@" >/dev/null 2>"$dir/$name.err" ||
    { cat "$dir/$name.err" >&2; echo "bench-relocate: $name failed" >&2; exit 1; }
  cat "$dir/$name.last" >>"$dir/$name.times"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "bench-relocate: $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg), zobr -j 1 and -j $jobs" >&2
for input in guava set; do
  jar=$dir/$input.jar
  [ "$input" = guava ] && jar=/usr/share/java/guava.jar
  rules=$dir/$input.rules
  for ((r = 0; r < rounds; r++)); do
    run "$input.zobr1" "$zobr" relocate -j 1 --rules "$rules" -o "$dir/out.zobr1.jar" "$jar"
    run "$input.zobrN" "$zobr" relocate -j "$jobs" --rules "$rules" -o "$dir/out.zobrN.jar" "$jar"
    run "$input.jarjar" $(anchor_command jarjar "$rules" "$dir/out.jarjar.jar" "$jar")
    run "$input.shade" $(anchor_command shade "$rules" "$dir/out.shade.jar" "$jar")
  done
done

printf '%-7s %-16s %9s %9s %12s %12s\n' input command "wall s" "peak MiB" "jarjar/this" "shade/this"
for input in guava set; do
  for name in zobr1 zobrN jarjar shade; do
    # The ratios are taken run by run (round r of the anchor over round r
    # of this command), then their median.
    ratio() {
      paste -d' ' "$dir/$input.$1.times" "$dir/$input.$name.times" | awk '{ print $1 / $3 }' | median
    }
    label=$name
    [ "$name" = zobr1 ] && label="zobr -j 1"
    [ "$name" = zobrN ] && label="zobr -j $jobs"
    printf '%-7s %-16s %9.3f %9.1f %12.2f %12.2f\n' "$input" "$label" \
      "$(cut -d' ' -f1 "$dir/$input.$name.times" | median)" \
      "$(cut -d' ' -f2 "$dir/$input.$name.times" | median | awk '{ print $1 / 1024 }')" \
      "$(ratio jarjar)" "$(ratio shade)"
  done
done
