#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Lists real class files for the Windows host: java.lang and java.util of
# java.base, and its module-info, from every installed JDK, extracted into
# DIR (whose name holds a space). Each line of DIR/list.txt is the file's
# path as wine sees it (drive Z: is /), a tab, and the class's name, which
# the JDK's own layout gives: the path inside the module, without ".class".
# Exits 77 (skipped) when no JDK is installed.
set -euo pipefail
dir=${1:?usage: jdk-classes.sh DIR}
mkdir -p "$dir"
list="$dir/list.txt"
: >"$list"
found=0
for home in /usr/lib/jvm/*; do
  [ -L "$home" ] && continue  # the same JDK under another name
  [ -x "$home/bin/jimage" ] && [ -f "$home/lib/modules" ] || continue
  out="$dir/$(basename "$home")"
  if [ ! -f "$out/.done" ]; then
    rm -rf "$out"
    "$home/bin/jimage" extract --dir "$out" \
      --include 'regex:/java\.base/(module-info|java/(lang|util)/[^/]*)\.class' "$home/lib/modules"
    touch "$out/.done"
  fi
  while IFS= read -r -d '' file; do
    name=${file#"$out/java.base/"}
    name=${name%.class}
    printf 'Z:%s\t%s\n' "${file//\//\\}" "$name" >>"$list"
    found=$((found + 1))
  done < <(find "$out" -name '*.class' -print0 | sort -z)
done
if [ "$found" -eq 0 ]; then
  echo "jdk-classes: *** SKIPPED: no JDK with jimage under /usr/lib/jvm ***"
  exit 77
fi
echo "jdk-classes: $found class files listed in $list"
