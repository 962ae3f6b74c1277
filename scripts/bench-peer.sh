#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures zobr against the JVM's class-file libraries on the same classes,
# on one core, in one run: the corpus benchmark (build/bench/bench/
# zobr_corpus_bench) and the JVM peer benchmark (bench/jvm/PeerBench.java:
# ASM and the JDK's java.lang.classfile) take turns on the same pinned core,
# round after round (ours, JVM, ours, JVM, ...), so that a change of load on
# a shared machine falls on both alike. Prints one table of per-class times
# and the ratios between the two.
#   bench-peer.sh [--rounds R] [--passes N] [--core K] [DIR...]
# DIR: class files or directories of them (default: the JDK 17 corpus that
# scripts/extract-corpus.sh makes, in build/bench/corpus/jdk17). R rounds
# (default 3) of N measured passes per program (default 5). K: the core to
# pin to (default: the one least busy over a second before the start).
# JAVA_OPTS adds options to the JVM's command line.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
passes=5
core=
inputs=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --passes) passes=${2:?}; shift 2 ;;
    --core) core=${2:?}; shift 2 ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) inputs+=("$1"); shift ;;
  esac
done

say() { echo "bench-peer: $*" >&2; }

# ----- what it needs: ASM, a JDK 25, our benchmark, the corpus
bash scripts/install-deps.sh --bench || true
asm=/usr/share/java/asm.jar:/usr/share/java/asm-tree.jar
for jar in ${asm//:/ }; do
  [ -f "$jar" ] || { say "*** $jar is missing (Debian's libasm-java) ***"; exit 1; }
done
jdk=
for home in /usr/lib/jvm/*25*; do
  if [ ! -x "$home/bin/javac" ] || [ ! -x "$home/bin/java" ]; then continue; fi
  if "$home/bin/java" -version 2>&1 | head -1 | grep -q 'version "25[.\"]'; then
    jdk=$home
    break
  fi
done
[ -n "$jdk" ] || { say "*** no JDK 25 under /usr/lib/jvm (the class-file API needs it) ***"; exit 1; }

mkdir -p build
if ! { cmake --preset bench && cmake --build --preset bench -j8; } >build/bench-peer-build.log 2>&1; then
  tail -30 build/bench-peer-build.log >&2
  say "*** the bench preset did not build (build/bench-peer-build.log) ***"
  exit 1
fi
ours=build/bench/bench/zobr_corpus_bench
classes=build/bench/jvm
mkdir -p "$classes"
if [ ! -f "$classes/PeerBench.class" ] || [ bench/jvm/PeerBench.java -nt "$classes/PeerBench.class" ]; then
  "$jdk/bin/javac" --release 25 -Xlint:all -Werror -cp "$asm" -d "$classes" bench/jvm/PeerBench.java
fi
if [ ${#inputs[@]} -eq 0 ]; then
  bash scripts/extract-corpus.sh build/bench/corpus >&2
  inputs=(build/bench/corpus/jdk17)
  [ -d "${inputs[0]}" ] || { say "*** no JDK 17 corpus (is JDK 17 installed?) ***"; exit 1; }
fi

# ----- the core: the one with the least busy time over a second
if [ -z "$core" ]; then
  sample() { awk '/^cpu[0-9]/ { print substr($1, 4), $2 + $3 + $4 + $7 + $8 + $9 }' /proc/stat; }
  before=$(sample)
  sleep 1
  core=$(join <(echo "$before") <(sample) | awk 'NR == 1 || $3 - $2 < best { best = $3 - $2; c = $1 } END { print c }')
fi

out=build/bench/peer
rm -rf "$out"
mkdir -p "$out"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "$rounds rounds on core $core, $passes passes each; load average before: $load_before"
# timed NAME COMMAND...: runs COMMAND with its output in $out/NAME.txt and
# appends to $out/NAME.load how many cores other processes kept busy
# meanwhile: the machine's busy time less the command's own, over its wall
# time.
tck=$(getconf CLK_TCK)
machine_busy() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9; exit }' /proc/stat; }
timed() {
  local name=$1 from to times
  shift
  from=$(machine_busy)
  times=$( { TIMEFORMAT='%R %U %S'; time "$@" >"$out/$name.txt" 2>"$out/$name.err"; } 2>&1) ||
    { cat "$out/$name.err" >&2; say "*** $name failed ***"; exit 1; }
  to=$(machine_busy)
  echo "$times" | awk -v from="$from" -v to="$to" -v tck="$tck" \
    '{ others = ((to - from) / tck - $2 - $3) / $1; printf "%.1f\n", others < 0 ? 0 : others }' \
    >"$out/$name.load"
}
for ((r = 1; r <= rounds; ++r)); do
  say "round $r: zobr_corpus_bench"
  timed "ours-$r" taskset -c "$core" "$ours" --passes "$passes" --threads 1 "${inputs[@]}"
  say "round $r: PeerBench"
  # shellcheck disable=SC2086
  timed "jvm-$r" taskset -c "$core" "$jdk/bin/java" ${JAVA_OPTS:-} -cp "$asm:$classes" \
    PeerBench --passes "$passes" "${inputs[@]}"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ----- the table
# rows FILE: the rows of a program's table as "group|label|ns per file|ok",
# where group is the letter or numeral of the row's "(x)" or of the row
# above it that has one, and ok the number of classes that went through.
rows() {
  awk '
    /files\/s/ { on = 1; next }
    on && NF == 0 { exit }
    on {
      # Our table has five figures after the label, the JVM'"'"'s four; ns/file
      # is the third of them in both.
      k = NF; while (k > 0 && $k ~ /^-?[0-9]+(\.[0-9]+)?$/) --k
      if (NF - k < 4) next
      label = ""; for (i = 1; i <= k; ++i) label = label (i > 1 ? " " : "") $i
      if (match(label, /^\([a-z]+\)/)) group = substr(label, 2, RLENGTH - 2)
      print group "|" label "|" $(k + 3) "|" $NF
    }' "$1"
}

for ((r = 1; r <= rounds; ++r)); do
  rows "$out/ours-$r.txt" | sed "s/^/ours|$r|/"
  rows "$out/jvm-$r.txt" | sed "s/^/jvm|$r|/"
  echo "load|$r|$(cat "$out/ours-$r.load")/$(cat "$out/jvm-$r.load")"
done >"$out/rows.txt"

files=$(grep -o '^zobr corpus benchmark: [0-9]*' "$out/ours-1.txt" | awk '{ print $4 }')
jvm_files=$(grep -o '^JVM peer benchmark: [0-9]*' "$out/jvm-1.txt" | awk '{ print $4 }')
[ "$files" = "$jvm_files" ] || say "*** the two programs read different numbers of files: $files and $jvm_files ***"

awk -F'|' -v rounds="$rounds" -v files="$files" -v core="$core" -v passes="$passes" \
    -v before="$load_before" -v after="$load_after" -v corpus="${inputs[*]}" '
  function median(v, n,    i, j, t, s) {
    for (i = 1; i <= n; ++i) s[i] = v[i]
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
    return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
  }
  # The first row of a group, or the first of the group whose label matches.
  {
    if ($1 == "load") { busy[$2] = $3; next }
    key = $1 SUBSEP $2 SUBSEP $3
    if (!(key in first)) first[key] = $5
    n = ++count[key]; label[key, n] = $4; ns[key, n] = $5
    if ($6 + 0 < files + 0) short[$4] = $6
  }
  function find(who, r, group, pattern,    key, i) {
    key = who SUBSEP r SUBSEP group
    if (pattern == "") return (key in first) ? first[key] : ""
    for (i = 1; i <= count[key]; ++i) if (label[key, i] ~ pattern) return ns[key, i]
    return ""
  }
  # A measurement: its per-round times in us into times[name, r]; known[name]
  # says whether every round has it.
  function measure(name, who, group, pattern,    r, v) {
    names[++nnames] = name; known[name] = 1
    for (r = 1; r <= rounds; ++r) {
      v = find(who, r, group, pattern)
      if (v == "") known[name] = 0; else times[name, r] = v / 1000
    }
  }
  function row(name, text,    r, line, v) {
    line = sprintf("  %-46s", text)
    if (!known[name]) { print line "  not measured"; return }
    for (r = 1; r <= rounds; ++r) { v[r] = times[name, r]; line = line sprintf(" %8.2f", v[r]) }
    print line sprintf("   %8.2f", median(v, rounds))
  }
  function ratio(a, b, text, target,    r, line, v, m, verdict) {
    line = sprintf("  %-46s", text)
    if (!known[a] || !known[b]) { print line "  not measured"; return }
    for (r = 1; r <= rounds; ++r) { v[r] = times[a, r] / times[b, r]; line = line sprintf(" %8.2f", v[r]) }
    m = median(v, rounds)
    line = line sprintf("   %8.2f", m)
    if (target != "") line = line sprintf("   at most %-5s %s", target, m <= target + 0 ? "met" : "MISSED")
    print line
  }
  END {
    measure("a", "ours", "a", ""); measure("b", "ours", "b", "")
    measure("a2", "ours", "a", "then the floor"); measure("bw", "ours", "b", "walk and name")
    measure("c", "ours", "c", ""); measure("cr", "ours", "c", "region")
    measure("ci", "ours", "c", "index then built"); measure("cs", "ours", "c", "one by one")
    measure("d", "ours", "d", ""); measure("dr", "ours", "d", "region")
    measure("tree", "jvm", "i", ""); measure("rw", "jvm", "ii", "")
    measure("rw0", "jvm", "ii", "nothing copied"); measure("treew", "jvm", "ii", "ClassNode")
    measure("api", "jvm", "iii", ""); measure("name", "jvm", "iv", "")
    measure("namem", "jvm", "iv", "memory")

    printf "zobr against the JVM: %s class files (%s), one pinned core (%s)\n", files, corpus, core
    printf "%d rounds, each one run of zobr_corpus_bench then one of PeerBench, %d passes a run;\n", rounds, passes
    printf "a round'"'"'s figure is its run'"'"'s median; load average %s before, %s after;\n", before, after
    line = "cores other processes kept busy, per round (during ours / during the JVM'"'"'s run):"
    for (r = 1; r <= rounds; ++r) line = line " " busy[r]
    print line "\n"
    head = sprintf("  %-46s", "us per class")
    for (r = 1; r <= rounds; ++r) head = head sprintf(" %8s", "round " r)
    print head sprintf("   %8s", "median")
    print "  zobr"
    row("a", "(a) I/O floor: open fstat read close")
    row("a2", "(a'"'"') the floor and a stat: ExtractClassName'"'"'s calls")
    row("b", "(b) ExtractClassName, page cache")
    row("bw", "    its walk and name alone, memory")
    row("c", "(c) Parse + destroy, global allocator")
    row("cr", "(c) in a region")
    row("ci", "    in a region, the index then built")
    row("cs", "    in a region, blocks released one by one")
    row("d", "(d) Parse + WriteClassFile, global allocator")
    row("dr", "(d) in a region")
    print "  JVM"
    row("tree", "ASM ClassReader -> ClassNode")
    row("rw", "ASM ClassReader -> ClassWriter(reader, 0)")
    row("rw0", "ASM ClassReader -> ClassWriter(0)")
    row("treew", "ASM ClassNode -> ClassWriter(0)")
    row("api", "java.lang.classfile, walked whole")
    row("name", "this_class name (ASM), from disk")
    row("namem", "this_class name (ASM), from memory")
    print ""
    print head sprintf("   %8s", "median")
    print "  ratios (time / time; below 1: zobr faster)"
    ratio("cr", "tree", "(c) in a region / ASM tree", "0.3")
    ratio("ci", "tree", "(c) in a region, index built / ASM tree", "")
    ratio("cs", "tree", "(c) in a region, one by one / ASM tree", "")
    ratio("c", "tree", "(c) / ASM tree", "")
    ratio("dr", "rw", "(d) in a region / ASM read+write", "0.7")
    ratio("d", "rw", "(d) / ASM read+write", "")
    ratio("dr", "rw0", "(d) in a region / ASM ClassWriter(0)", "")
    ratio("d", "rw0", "(d) / ASM ClassWriter(0)", "")
    ratio("dr", "treew", "(d) in a region / ASM tree -> writer", "")
    ratio("d", "treew", "(d) / ASM tree -> writer", "")
    ratio("cr", "api", "(c) in a region / class-file API", "")
    ratio("c", "api", "(c) / class-file API", "")
    ratio("b", "a", "(b) ExtractClassName / (a) I/O floor", "1.7")
    ratio("b", "a2", "(b) ExtractClassName / (a'"'"') floor and stat", "")
    ratio("b", "name", "(b) ExtractClassName / JVM name from disk", "1")
    ratio("bw", "namem", "(b) walk alone / JVM name from memory", "")
    # A class that fails is given up early, so such a row times less work
    # (ASM, for one, refuses class-file versions newer than it knows).
    head = 0
    for (l in short) {
      if (!head++) print "\n*** rows where not every class went through: their times are not comparable ***"
      printf "      %-46s %s of %s\n", l, short[l], files
    }
  }' "$out/rows.txt"
say "the output of every run is in $out"
