#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds zobr and prints the name of a real class file: java/lang/Object from
# the installed JDK, or any class files given as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || true
cmake --preset release >/dev/null
log=build/release/demo-build.log
cmake --build --preset release --target zobr_cli -j "$(nproc 2>/dev/null || echo 2)" >"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
if [ $# -eq 0 ]; then
  jimage=$(ls /usr/lib/jvm/*/bin/jimage 2>/dev/null | head -1)
  [ -n "$jimage" ] || { echo "demo: no JDK found; give class files as arguments" >&2; exit 1; }
  out=build/release/demo
  rm -rf "$out"
  "$jimage" extract --dir "$out" --include 'regex:.*java/lang/Object\.class' \
    "$(dirname "$(dirname "$jimage")")/lib/modules"
  set -- "$out/java.base/java/lang/Object.class"
fi
echo "\$ zobr name $*"
build/release/tools/zobr name "$@"
