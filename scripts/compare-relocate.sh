#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Relocates guava and ten jars of /usr/share/java with zobr relocate and
# with an anchor under the same rules, one jar at a time, and compares the
# outputs side by side: the sets of entry names, and every class after
# javap -v -p with the constant pool left out and pool indices taken out of
# every line, so that the order of the pool does not count. The anchor is
# jarjar 1.4 (Debian's libjarjar-java) or maven-shade-plugin 3.4.1's
# shader (libmaven-shade-plugin-java, driven by bench/jvm/ShadeJars.java);
# scripts/install-deps.sh --bench installs both. Prints, per jar, the entry
# names only one side has and the classes whose listings differ, with the
# first differing lines; leaves everything in DIR.
#   scripts/compare-relocate.sh [jarjar|shade] [DIR]
#   (default: jarjar, build/compare-relocate-ANCHOR)
set -euo pipefail
cd "$(dirname "$0")/.."
anchor=${1:-jarjar}
dir=${2:-build/compare-relocate-$anchor}
zobr=build/release/tools/zobr
[ -x "$zobr" ] || { echo "compare-relocate: build zobr first (cmake --build --preset release)" >&2; exit 1; }
source scripts/relocate-anchors.sh
anchor_ready "$anchor" || exit 1
rm -rf "$dir"
mkdir -p "$dir"

# jar and the rule that moves its packages
jars=(
  "guava.jar com.google.** shaded.guava.@1"
  "commons-lang3.jar org.apache.commons.** z.apache.@1"
  "commons-io.jar org.apache.commons.** z.apache.@1"
  "commons-collections4.jar org.apache.commons.** z.apache.@1"
  "asm-9.4.jar org.objectweb.asm.** z.asm.@1"
  "asm-tree-9.4.jar org.objectweb.asm.** z.asm.@1"
  "asm-commons-9.4.jar org.objectweb.asm.** z.asm.@1"
  "slf4j-api.jar org.slf4j.** z.slf4j.@1"
  "jdom2-2.0.5.jar org.jdom2.** z.jdom2.@1"
  "jaxen.jar org.jaxen.** z.jaxen.@1"
  "commons-cli.jar org.apache.commons.** z.apache.@1"
)

# listing JAR DIR: one file per class in DIR, javap -v -p of it without the
# pool, the header lines that name the file, and pool indices.
listing() {
  local jar=$1 out=$2
  mkdir -p "$out"
  unzip -Z1 "$jar" | grep '\.class$' | grep -v '^META-INF/' | grep -v 'module-info' |
    sed 's/\.class$//' >"$out.names"
  javap -v -p -cp "$jar" $(cat "$out.names") 2>&1 |
    awk -v out="$out" '
      /^Classfile / { file = $2; sub(/.*!\//, "", file); gsub(/\//, ".", file); f = out "/" file; skip = 0; next }
      /^  (Last modified|MD5 checksum|SHA-256 checksum|Compiled from)/ { next }
      /^Constant pool:/ { skip = 1; next }
      skip && /^\{/ { skip = 0 }
      skip { next }
      { gsub(/#[0-9]+(\.#[0-9]+)?/, "#"); gsub(/#[0-9]+:#[0-9]+/, "#"); gsub(/ +/, " "); print > f }'
}

# bare FILE: its lines without numbers, ldc_w read as ldc, sorted.
bare() { sed -E 's/ldc_w/ldc/; s/[0-9]+/N/g' "$1" 2>/dev/null | sort; }

total_classes=0 total_differ=0 total_content=0 total_names=0
for job in "${jars[@]}"; do
  read -r jar pattern result <<<"$job"
  in=/usr/share/java/$jar
  [ -f "$in" ] || { echo "*** $jar: not installed, left out ***"; continue; }
  name=${jar%.jar}
  printf 'rule %s %s\n' "$pattern" "$result" >"$dir/$name.rules"
  "$zobr" relocate --rules "$dir/$name.rules" -o "$dir/$name.zobr.jar" "$in"
  anchor_relocate "$anchor" "$dir/$name.rules" "$dir/$name.anchor.jar" "$in"
  unzip -Z1 "$dir/$name.zobr.jar" | sort >"$dir/$name.zobr.names"
  unzip -Z1 "$dir/$name.anchor.jar" | sort >"$dir/$name.anchor.names"
  echo "=== $jar ($pattern -> $result)"
  if ! diff "$dir/$name.zobr.names" "$dir/$name.anchor.names" >"$dir/$name.names.diff"; then
    echo "entry names only zobr (<) or only $anchor (>) writes:"
    grep '^[<>]' "$dir/$name.names.diff" | sed 's/^/  /'
  else
    echo "entry names: the same $(wc -l <"$dir/$name.zobr.names")"
  fi
  listing "$dir/$name.zobr.jar" "$dir/$name.zobr"
  listing "$dir/$name.anchor.jar" "$dir/$name.anchor"
  classes=$(find "$dir/$name.zobr" -type f | wc -l)
  # Listed as they stand; as sorted lines (ASM writes a class's attributes
  # in an order of its own); and as sorted lines without numbers and with
  # ldc_w read as ldc (ASM lays the pool out anew, so a constant loaded
  # with ldc_w may come to need only ldc, which moves every later pc, frame
  # offset and line number): what is left then is what the two did
  # otherwise.
  differ=0 content=0 names=0
  for f in "$dir/$name.zobr"/*; do
    class=$(basename "$f")
    other=$dir/$name.anchor/$class
    diff -q "$f" "$other" >/dev/null 2>&1 && continue
    differ=$((differ + 1))
    diff -q <(sort "$f") <(sort "$other" 2>/dev/null) >/dev/null && continue
    content=$((content + 1))
    if ! diff -q <(bare "$f") <(bare "$other") >/dev/null; then
      names=$((names + 1))
      echo "  $class (< zobr, > $anchor):"
      { diff <(bare "$f") <(bare "$other") || true; } | grep '^[<>]' | head -6 | sed 's/^/    /' ||
        true
    fi
  done
  echo "classes: $classes; $differ listed otherwise once the pool is normalised;" \
    "$content hold other lines once attribute order is left out too;" \
    "$names once pcs and ldc_w are left out too"
  total_classes=$((total_classes + classes))
  total_differ=$((total_differ + differ))
  total_content=$((total_content + content))
  total_names=$((total_names + names))
done
echo "all: $total_classes classes; $total_differ listed otherwise, $total_content hold other" \
  "lines, $total_names other lines once pcs and ldc_w are left out"
