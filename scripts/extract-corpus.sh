#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Extracts the real class files the corpus tests read into DIR:
#   DIR/jdk17  the modules of the installed JDK 17
#   DIR/jdk25  the modules of the JDK 25 beside it, when present
#   DIR/jars   the classes of the jars under /usr/share/java, and in
#              DIR/jars/.jars the jars they came from (size, time, path)
# Each part is made once, and the jars part again when the jars under
# /usr/share/java are no longer the ones it was made from; a part whose
# source is missing is skipped loudly.
set -euo pipefail
dir=${1:?usage: extract-corpus.sh DIR}
mkdir -p "$dir"

find_jdk() {  # find_jdk MAJOR: the JDK home of that major version, or nothing
  local home
  for home in /usr/lib/jvm/*; do
    [ -x "$home/bin/jimage" ] && [ -f "$home/lib/modules" ] || continue
    if "$home/bin/java" -version 2>&1 | head -1 | grep -q "version \"$1[.\"]"; then
      echo "$home"
      return
    fi
  done
}

for major in 17 25; do
  out="$dir/jdk$major"
  [ -f "$out/.done" ] && continue
  home=$(find_jdk "$major")
  if [ -z "$home" ]; then
    echo "extract-corpus: *** no JDK $major found under /usr/lib/jvm; its classes are not tested ***" >&2
    continue
  fi
  rm -rf "$out"
  "$home/bin/jimage" extract --dir "$out" "$home/lib/modules"
  # The JDK's own name for every class, the oracle of the name tests.
  echo "$home" > "$out/.jdk"
  touch "$out/.done"
done

out="$dir/jars"
# Each real jar once, by its size, modification time and path. Versioned
# names are links to the same jar.
jar_list() {
  local jar
  for jar in /usr/share/java/*.jar; do
    [ -f "$jar" ] && [ ! -L "$jar" ] && stat -c '%s %Y %n' "$jar"
  done
}
if [ -f "$out/.done" ] && ! jar_list | cmp -s - "$out/.jars"; then
  echo "extract-corpus: the jars under /usr/share/java changed since their classes were extracted; extracting them again" >&2
  rm -f "$out/.done"
fi
if [ ! -f "$out/.done" ]; then
  rm -rf "$out"
  mkdir -p "$out"
  shopt -s nullglob
  jars=(/usr/share/java/*.jar)
  if [ ${#jars[@]} -eq 0 ]; then
    echo "extract-corpus: *** no jars under /usr/share/java; their classes are not tested ***" >&2
  fi
  jar_list > "$out/.jars"
  while read -r _ _ jar; do
    name=$(basename "$jar" .jar)
    unzip -qq -o "$jar" '*.class' -d "$out/$name" 2>/dev/null || true
  done < "$out/.jars"
  touch "$out/.done"
fi
echo "extract-corpus: $(find "$dir" -name '*.class' | wc -l) class files in $dir"
