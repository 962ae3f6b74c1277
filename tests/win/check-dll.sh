#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks zobr.dll's tables as objdump -p prints them:
#   check-dll.sh exports OBJDUMP DLL  exactly one export, _ExtractClassName@12
#   check-dll.sh imports OBJDUMP DLL  only DLLs that every Windows has
set -euo pipefail
what=${1:?}
objdump=${2:?}
dll=${3:?}
dump=$("$objdump" -p "$dll")

case $what in
exports)
  # The names sit between "[Ordinal/Name Pointer] Table" and the next blank line.
  names=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && /^[[:space:]]*$/ {on = 0}
               on {print $NF}' <<<"$dump")
  addresses=$(awk '/Export Address Table/ && NF == 4 {print $4; exit}' <<<"$dump")
  echo "exported names: ${names:-none}; export address table entries: ${addresses:-none}"
  [ "$names" = "_ExtractClassName@12" ] || { echo "FAIL: expected only _ExtractClassName@12"; exit 1; }
  [ "$((16#${addresses:-0}))" -eq 1 ] || { echo "FAIL: expected one export address"; exit 1; }
  ;;
imports)
  dlls=$(awk '/DLL Name:/ {print $3}' <<<"$dump")
  echo "imported DLLs:" $dlls
  [ -n "$dlls" ] || { echo "FAIL: no import table found"; exit 1; }
  bad=0
  for name in $dlls; do
    # The system's own: KERNEL32 and the C run-time that ships with Windows
    # (msvcrt, or the Universal CRT's ucrtbase and api-ms-win-crt-* sets).
    case ${name,,} in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      *) echo "FAIL: $name is not a system DLL"; bad=1 ;;
    esac
  done
  exit $bad
  ;;
*)
  echo "usage: check-dll.sh exports|imports OBJDUMP DLL" >&2
  exit 2
  ;;
esac
