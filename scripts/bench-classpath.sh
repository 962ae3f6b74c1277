#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures `zobr classpath --release 11` over the jars of /usr/share/java
# (each real file once, copied first so that the set stays as it is):
#  - against `zobr name` over the same jars at the same -j, runs interleaved;
#  - against `jdeprscan --for-removal --release 11` over the same jars;
#  - the reading of release 11 from the ct.sym alone, when the bench preset
#    built bench/zobr_ctsym_load.
# Medians of RUNS runs (jdeprscan: of 3) and their ratios, with the load.
#   bench-classpath.sh [JOBS] [RUNS] [JDK]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
runs=${2:-9}
jdk=${3:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
tool=build/release/tools/zobr
[ -x "$tool" ] || { echo "bench-classpath: build the release preset first" >&2; exit 1; }
[ -f "$jdk/lib/ct.sym" ] || { echo "bench-classpath: no $jdk/lib/ct.sym" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for jar in /usr/share/java/*.jar; do [ -L "$jar" ] || cp "$jar" "$work/"; done
jars=("$work"/*.jar)
echo "bench-classpath: ${#jars[@]} jars, -j $jobs, $runs runs, ct.sym of $jdk"
echo "bench-classpath: load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Microseconds of one run of the command.
time_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

"$tool" name -j "$jobs" "${jars[@]}" >/dev/null
"$tool" classpath -j "$jobs" --release 11 --jdk "$jdk" "${jars[@]}" >/dev/null || true
names=() classpaths=() ratios=()
for ((i = 0; i < runs; ++i)); do
  n=$(time_us "$tool" name -j "$jobs" "${jars[@]}")
  c=$(time_us "$tool" classpath -j "$jobs" --release 11 --jdk "$jdk" "${jars[@]}")
  names+=("$n") classpaths+=("$c")
  ratios+=("$(awk -v c="$c" -v n="$n" 'BEGIN { printf "%.4f", c / n }')")
done
n=$(median "${names[@]}") c=$(median "${classpaths[@]}") r=$(median "${ratios[@]}")
printf '  zobr name:                       median %7.1f ms\n' "$(awk -v t="$n" 'BEGIN { print t / 1000 }')"
printf '  zobr classpath --release 11:     median %7.1f ms\n' "$(awk -v t="$c" 'BEGIN { print t / 1000 }')"
printf '  classpath / name, run by run:    median %.2f (%s)\n' "$r" "${ratios[*]}"

if [ -x "$jdk/bin/jdeprscan" ] && [ -z "${NO_JDEPRSCAN:-}" ]; then
  scans=()
  for ((i = 0; i < 3; ++i)); do
    scans+=("$(time_us "$jdk/bin/jdeprscan" --for-removal --release 11 "${jars[@]}")")
  done
  s=$(median "${scans[@]}")
  printf '  jdeprscan --release 11:          median %7.1f ms, %.1f times zobr classpath\n' \
    "$(awk -v t="$s" 'BEGIN { print t / 1000 }')" "$(awk -v s="$s" -v c="$c" 'BEGIN { print s / c }')"
fi

load=build/bench/bench/zobr_ctsym_load
if [ -x "$load" ]; then
  printf '  ct.sym, release 11, read whole:  '
  "$load" -j "$jobs" --runs "$runs" "$jdk/lib/ct.sym" 11 | tr '\n' ' '
  echo
fi
echo "bench-classpath: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
