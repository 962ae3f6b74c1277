#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_man_page.sh ZOBR MAN: the man page MAN renders without a warning
# from groff, and every command of `ZOBR --help` and every option of
# `ZOBR help COMMAND` appears in it. The man page is made from the README,
# so an option the tool has and the README does not document fails here.
set -euo pipefail
tool=${1:?usage: check_man_page.sh ZOBR MAN}
man=${2:?usage: check_man_page.sh ZOBR MAN}

if ! command -v groff >/dev/null; then
  echo "*** SKIPPED: no groff to render the man page ***"
  exit 77
fi
warnings=$(groff -man -ww -z "$man" 2>&1)
if [ -n "$warnings" ]; then
  echo "check_man_page: groff warns about $man:" >&2
  echo "$warnings" >&2
  exit 1
fi
text=$(groff -man -Tascii "$man" 2>/dev/null | sed 's/.\x08//g')

commands=$("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "check_man_page: no commands in '$tool --help'" >&2; exit 1; }
missing=()
for command in $commands; do
  grep -qE "(^|[^a-z])$command([^a-z]|$)" <<<"$text" || missing+=("command $command")
  options=$("$tool" help "$command" | sed -n '/^Options:/,/^$/p' |
    grep -oE '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ,' | sort -u)
  for option in $options; do
    grep -qF -- "$option" <<<"$text" || missing+=("$command $option")
  done
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "check_man_page: not in the man page (document them in the README's command reference):" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "check_man_page: $man names the commands" $commands "and their options"
