#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The 32-bit Windows DLL: builds zobr.dll with mingw-w64 (the mingw preset)
# and runs its tests: the export and import tables, and the host program
# that loads the DLL under wine and runs the table of ExtractClassName cases.
# Installs mingw-w64 and 32-bit wine when it can (root on Debian); otherwise
# says in one loud line that the stage was skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."

have_tools() {
  command -v i686-w64-mingw32-g++ >/dev/null && command -v i686-w64-mingw32-windres >/dev/null &&
    command -v i686-w64-mingw32-objdump >/dev/null && command -v wine >/dev/null || return 1
  # Debian's wine runs 32-bit programs only with wine32:i386 beside it.
  if command -v dpkg-query >/dev/null; then
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'ok installed' || return 1
  fi
}

skip() {
  echo "*** SKIPPED: Windows DLL stage: $* ***"
  exit 0
}

if ! have_tools; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
    skip "needs g++-mingw-w64-i686, wine and wine32:i386 (not root on Debian, so not installed)"
  fi
  echo "20-windows: installing mingw-w64 and 32-bit wine"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  bash scripts/install-deps.sh g++-mingw-w64-i686 wine wine32:i386 ||
    skip "installing g++-mingw-w64-i686, wine and wine32:i386 failed"
  have_tools || skip "g++-mingw-w64-i686, wine or wine32:i386 still missing after installing"
fi

log=build/mingw-build.log
mkdir -p build
cmake --preset mingw >"$log" 2>&1 && cmake --build --preset mingw -j 4 >>"$log" 2>&1 ||
  { cat "$log" >&2; echo "20-windows: building zobr.dll failed" >&2; exit 1; }
status=0
ctest --preset mingw || status=$?
# wine's server stays a few seconds after its last program; let it go.
WINEPREFIX="$PWD/build/mingw/wineprefix" wineserver -w 2>/dev/null || true
exit $status
