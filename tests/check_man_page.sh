#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_man_page.sh ZOBR MAN CHANGELOG: the man page MAN renders without a
# warning from groff; it is dated by the first entry of CHANGELOG, its
# synopsis fits 80 columns and it ends with a SEE ALSO section; and every
# command of `ZOBR --help` and every option of `ZOBR help COMMAND` appears
# in it. The man page is made from the README, so an option the tool has
# and the README does not document fails here.
set -euo pipefail
usage="usage: check_man_page.sh ZOBR MAN CHANGELOG"
tool=${1:?$usage}
man=${2:?$usage}
changelog=${3:?$usage}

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

problems=()
# .TH ZOBR 1 DATE ...: the date of the release, as date(1) reads the
# changelog's trailer line " -- NAME <MAIL>  Fri, 25 Dec 2026 00:00:00 +0000".
page_date=$(sed -n 's/^\.TH [^ ]* [^ ]* \([^ ]*\) .*/\1/p' "$man")
release=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$changelog" | head -1)
release_date=$(date -u -d "$release" +%F 2>/dev/null || true)
[ -n "$release_date" ] || problems+=("no date in the first entry of $changelog")
[ "$page_date" = "$release_date" ] ||
  problems+=("dated '$page_date' in .TH, not $release_date, the first entry of $changelog")
# The synopsis as man shows it on an 80-column terminal.
synopsis=$(sed -n '/^SYNOPSIS/,/^[A-Z]/{/^SYNOPSIS/d;/^[A-Z]/d;p}' <<<"$text")
[ -n "$synopsis" ] || problems+=("no SYNOPSIS section")
while IFS= read -r line; do
  [ ${#line} -le 80 ] || problems+=("a synopsis line of ${#line} columns: '$line'")
done <<<"$synopsis"
[ "$(grep -E '^[A-Z][A-Z ]*$' <<<"$text" | tail -1)" = "SEE ALSO" ] ||
  problems+=("SEE ALSO is not the last section")
grep -q 'javap(1)' <<<"$(sed -n '/^SEE ALSO/,$p' <<<"$text")" ||
  problems+=("SEE ALSO does not name javap(1)")
if [ ${#problems[@]} -gt 0 ]; then
  echo "check_man_page: $man:" >&2
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi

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
