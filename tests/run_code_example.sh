#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# run_code_example.sh ZOBR_CODE CLASS...: the instructions the code example
# lists from the decode layer, pc and mnemonic, equal javap's for each class.
set -euo pipefail
example=${1:?usage: run_code_example.sh ZOBR_CODE CLASS...}
shift
javap=""
for candidate in /usr/lib/jvm/java-17-openjdk-amd64/bin/javap "$(command -v javap || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then javap=$candidate; break; fi
done
if [ -z "$javap" ]; then
  echo "*** SKIPPED: no javap ***"
  exit 77
fi
# "pc mnemonic" of every instruction line; javap writes a wide form as one
# mnemonic, iinc_w or iload_w, where the example writes "wide iinc".
instructions() { sed -nE 's/^ +([0-9]+): ([a-z][a-z0-9_]*)( ([a-z][a-z0-9_]*))?.*/\1 \2 \4/p' |
  sed -E 's/ wide ([a-z0-9_]+)$/ \1_w/; s/ $//; s/ ([a-z0-9_]+) .*/ \1/'; }
for class in "$@"; do
  [ -f "$class" ] || { echo "*** SKIPPED: no $class (no corpus) ***"; exit 77; }
  expected=$("$javap" -c -p "$class" | instructions)
  [ -n "$expected" ] || { echo "run_code_example: javap lists no instructions of $class" >&2; exit 1; }
  actual=$("$example" "$class" | instructions)
  if [ "$actual" != "$expected" ]; then
    echo "run_code_example: $class: the decode layer and javap list other instructions:" >&2
    diff <(echo "$expected") <(echo "$actual") | head -20 >&2
    exit 1
  fi
  echo "run_code_example: $class: $(echo "$actual" | wc -l) instructions as javap lists them"
done
