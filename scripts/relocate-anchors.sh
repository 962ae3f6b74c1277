# SPDX-License-Identifier: Apache-2.0
# The anchors zobr relocate is compared with and measured against, for
# scripts/compare-relocate.sh and scripts/bench-relocate.sh to source:
#   anchor_ready jarjar|shade         says what is missing, false then
#   anchor_command jarjar|shade RULES OUT IN...
#                                     prints the command (one line) that
#                                     relocates IN... into OUT by RULES
#                                     (jarjar's rule file: only `rule`
#                                     lines, package patterns ending in .**)
#   anchor_relocate jarjar|shade RULES OUT IN...   runs it
# jarjar takes one input jar; shade merges several.
jarjar_jar=/usr/share/java/jarjar.jar
shade_repo=/usr/share/maven-repo
shade_dir=build/relocate-anchors

shade_classpath() {
  local jars=("$shade_repo"/org/apache/maven/plugins/maven-shade-plugin/3.4.1/maven-shade-plugin-3.4.1.jar)
  local name
  for name in asm-9.4 asm-commons-9.4 asm-tree-9.4 plexus-utils2 commons-io commons-collections4 \
    slf4j-api jdependency jdom2-2.0.5 maven3-core maven3-plugin-api maven3-model maven3-artifact; do
    jars+=("/usr/share/java/$name.jar")
  done
  local IFS=:
  echo "${jars[*]}"
}

anchor_ready() {
  case $1 in
    jarjar)
      [ -f "$jarjar_jar" ] && return 0
      echo "relocate-anchors: no $jarjar_jar (scripts/install-deps.sh --bench)" >&2
      return 1 ;;
    shade)
      local jar
      for jar in $(shade_classpath | tr : ' '); do
        [ -f "$jar" ] || { echo "relocate-anchors: no $jar (scripts/install-deps.sh --bench)" >&2; return 1; }
      done
      if [ ! -f "$shade_dir/ShadeJars.class" ]; then
        mkdir -p "$shade_dir"
        javac -nowarn -cp "$(shade_classpath)" -d "$shade_dir" bench/jvm/ShadeJars.java || return 1
      fi ;;
    *) echo "relocate-anchors: no anchor '$1' (jarjar or shade)" >&2; return 1 ;;
  esac
}

anchor_command() {
  local anchor=$1 rules=$2 out=$3
  shift 3
  case $anchor in
    jarjar) echo "java -jar $jarjar_jar process $rules $1 $out" ;;
    shade)
      local pairs
      pairs=$(awk '$1 == "rule" { p = $2; r = $3; sub(/\.\*\*$/, "", p); sub(/\.@1$/, "", r); printf " %s=%s", p, r }' "$rules")
      echo "java -cp $(shade_classpath):$PWD/$shade_dir ShadeJars $(realpath -m "$out")$pairs -- $*" ;;
  esac
}

anchor_relocate() {
  $(anchor_command "$@") 2>&1 | grep -v '^SLF4J' >&2 || true
}
