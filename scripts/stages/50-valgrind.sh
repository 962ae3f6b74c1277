#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Stage: valgrind memcheck over the name path on a sample of the corpus,
# every 50th class file of the JDKs and the jars:
#  1. the corpus name test (tests/corpus_name_test.cpp: ExtractClassName
#     against the JDK's own reading; the JDK runs outside valgrind);
#  2. `zobr name` on the same files, the way host programs go: libzobr.so,
#     in batches of 100 run side by side, each name checked against the one
#     the file's place in its module or jar gives.
# Any memory error or leak fails the stage (--error-exitcode).
#   VALGRIND_STEP=50   take every n-th file
set -uo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
step=${VALGRIND_STEP:-50}

if ! command -v valgrind >/dev/null 2>&1; then
  bash scripts/install-deps.sh valgrind >&2 || true
  command -v valgrind >/dev/null 2>&1 || { echo "*** SKIPPED: valgrind is not installed ***"; exit 0; }
fi

cmake --preset release >/dev/null &&
  cmake --build --preset release -j "$jobs" --target corpus_name_test zobr_cli || exit 1
corpus=$PWD/build/release/corpus
bash scripts/extract-corpus.sh "$corpus" >/dev/null || exit 1
work=build/release/valgrind
rm -rf "$work"
mkdir -p "$work"
memcheck=(valgrind -q --tool=memcheck --error-exitcode=99 --leak-check=full
  --errors-for-leak-kinds=definite,indirect)
failed=0

echo "50-valgrind: the corpus name test on every ${step}th file"
if ! ZOBR_CORPUS="$corpus" ZOBR_CORPUS_STEP="$step" "${memcheck[@]}" \
  build/release/tests/corpus_name_test --gtest_filter='Corpora/*' --gtest_brief=1 \
  >"$work/name_test.log" 2>&1; then
  failed=1
  tail -40 "$work/name_test.log" >&2
fi
grep -E 'class files:' "$work/name_test.log"

# The same sample, and the name each file's path gives: below jdkNN/MODULE/ or
# jars/JAR/ (a multi-release jar's META-INF/versions/N/ taken off).
find "$corpus/jdk17" "$corpus/jdk25" "$corpus/jars" -name '*.class' 2>/dev/null | sort |
  awk -v step="$step" 'NR % step == 1' >"$work/files"
if [ ! -s "$work/files" ]; then
  echo "*** SKIPPED: no class files to run valgrind on ***"
  exit 0
fi
sed -E "s|^$corpus/[^/]+/[^/]+/||; s|^META-INF/versions/[0-9]+/||; s|\.class$||" "$work/files" \
  >"$work/expected"
count=$(wc -l <"$work/files")
echo "50-valgrind: zobr name on $count files"
split -d -a 4 -l 100 "$work/files" "$work/batch."
ls "$work"/batch.* | xargs -P "$jobs" -I{} sh -c \
  'valgrind -q --tool=memcheck --error-exitcode=99 --leak-check=full \
     --errors-for-leak-kinds=definite,indirect --log-file={}.valgrind \
     build/release/tools/zobr name -j 1 $(cat {}) >{}.names 2>{}.stderr; echo $? >{}.rc'
for rc in "$work"/batch.*.rc; do
  batch=${rc%.rc}
  code=$(cat "$rc")
  if [ "$code" != 0 ]; then
    failed=1
    echo "50-valgrind: zobr name on $(basename "$batch") exited with $code" >&2
    head -30 "$batch.valgrind" "$batch.stderr" >&2
  fi
done
cat "$work"/batch.*.names >"$work/names"
if ! cmp -s "$work/names" "$work/expected"; then
  failed=1
  echo "50-valgrind: names differ from the files' places:" >&2
  diff "$work/expected" "$work/names" | head -20 >&2
fi
[ "$failed" = 0 ] && echo "50-valgrind: clean under memcheck, every name as expected"
exit "$failed"
