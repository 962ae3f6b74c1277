#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# run_list_method_example.sh ZOBR_LIST_METHOD ZOBR CLASS METHOD SIGNATURE...:
# the listing example's instructions (pc and mnemonic) equal those zobr dump
# lists of the same method, and its Signature lines are SIGNATURE..., one an
# overload.
set -euo pipefail
example=${1:?usage: run_list_method_example.sh ZOBR_LIST_METHOD ZOBR CLASS METHOD SIGNATURE...}
zobr=$2 class=$3 method=$4
shift 4
[ -f "$class" ] || { echo "*** SKIPPED: no $class (no corpus) ***"; exit 77; }
instructions() { sed -nE 's/^ +([0-9]+): ([a-z][a-z0-9_]*).*/\1 \2/p'; }
out=$("$example" "$class" "$method")
expected=$("$zobr" dump -c -p --method "$method" "$class" | instructions)
actual=$(echo "$out" | instructions)
[ -n "$expected" ] || { echo "run_list_method_example: zobr dump lists no code of $method" >&2; exit 1; }
if [ "$actual" != "$expected" ]; then
  echo "run_list_method_example: other instructions than zobr dump's:" >&2
  diff <(echo "$expected") <(echo "$actual") | head -20 >&2
  exit 1
fi
signatures=$(echo "$out" | sed -n 's/^signature: //p')
wanted=$(printf '%s\n' "$@")
if [ "$signatures" != "$wanted" ]; then
  echo "run_list_method_example: signatures read as" >&2
  echo "$signatures" >&2
  exit 1
fi
echo "run_list_method_example: $(echo "$actual" | wc -l) instructions and $# signatures"
