#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_completion.sh ZOBR COMPLETION DIR: the bash completion offers the
# commands, each command's own options, the values of an option that takes
# one of a fixed set (as the next word and after "--option="), nothing for
# an option's number, and file names (from DIR) for paths.
set -uo pipefail
tool=${1:?usage: check_completion.sh ZOBR COMPLETION DIR}
completion=${2:?usage: check_completion.sh ZOBR COMPLETION DIR}
dir=${3:?usage: check_completion.sh ZOBR COMPLETION DIR}
# shellcheck source=/dev/null
source "$completion"

failures=0
# offers EXPECTED WORD...: completing the last WORD offers exactly EXPECTED
# (sorted, space-separated).
offers() {
  local expected=$1
  shift
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zobr
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "check_completion: 'zobr $*' offers '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

offers "--help --version check classpath dump help name relocate" ""
offers "check" ch
offers "-- --class-path --help --jobs --max-size --no-progress --release --system --verbose" check --
offers "-- --format --help --jobs --max-size --null --system --with-path" name --
offers "-- --format --help --jobs --max-size --null --system --with-path -0 -h -j -l" name -
offers "" name --max-size ""
offers "" name --max-size=""
offers "json text" name --format ""
offers "json" dump --format j
offers "text" dump -cp x --format t
# "--format=j": three words when "=" breaks words (bash's default), one when not.
offers "json text" name --format =
offers "json" name --format = j
offers "--format=json --format=text" dump --format=
offers "--format=json" name --format=j
offers "" name --format xml
offers "$dir/Sample.class" name -- --format "$dir/Sample.c"
offers "$dir/Sample.class" dump -cp "$dir/Sample.c"
offers "dump" help d
offers "flatten keep" relocate --nested ""
offers "$dir/Sample.class" relocate -o "$dir/Sample.c"
offers "" check -j ""
offers "$dir/Sample.class" check -v "$dir/Sample.c"
offers "$dir/Sample.class $dir/Sample.dump $dir/Sample.java" dump "$dir/Sample."
offers "$dir/Sample.class" name -j 4 -- "$dir/Sample.c"
offers "$dir/Sample.class" classpath --jdk "$dir/Sample.c"
offers "" classpath --fail-on ""
offers "$dir/Sample.class" dump --system "$dir/Sample.c"
# javap's spellings, read from the help as the rest.
offers "--multi-release" dump --multi
offers "-c -classpath -constants -cp" dump -c
offers "" dump -m ""
offers "$dir/Sample.class" dump -classpath "$dir/Sample.c"
offers "" dump --release ""
offers "@$dir/Sample.class" check "@$dir/Sample.c"

[ $failures -eq 0 ] || exit 1
echo "check_completion: commands, options, option values and files are offered"
