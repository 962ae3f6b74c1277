#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# run_example.sh HELLO DIR: writes Hello.class with the example program HELLO
# into DIR and runs it on the installed JVM, which must print the greeting.
set -euo pipefail
hello=${1:?usage: run_example.sh HELLO DIR}
dir=${2:?usage: run_example.sh HELLO DIR}
expected='Hello, world! (a class written by zobr)'

if ! command -v java >/dev/null 2>&1; then
  echo "*** SKIPPED: no java on PATH to run the class ***"
  exit 77
fi
rm -rf "$dir"
mkdir -p "$dir"
"$hello" "$dir"
# The verifier checks classes loaded from the class path by default.
actual=$(java -cp "$dir" Hello)
if [ "$actual" != "$expected" ]; then
  echo "run_example: the JVM printed '$actual', expected '$expected'" >&2
  exit 1
fi
echo "run_example: java -cp $dir Hello printed: $actual"
