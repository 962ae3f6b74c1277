#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Links export/zobr.msvc.def the way Microsoft's linker would, with LLVM's
# lld-link (which follows link.exe's rules for .def names), against a
# stand-in standard-call function of the same signature compiled for
# i686-pc-windows-msvc, and checks that the DLL exports exactly
# _ExtractClassName@12. It checks the .def file, not an MSVC build of zobr.
#   check-msvc-def.sh CLANG LLD_LINK LLVM_READOBJ DEF WORKDIR
set -euo pipefail
clang=$1 lld_link=$2 readobj=$3 def=$4 work=$5
mkdir -p "$work"
cat >"$work/standin.c" <<'C'
int __stdcall ExtractClassName(const char* path, char* buffer, int size) {
  return path[0] + buffer[0] + size;
}
C
"$clang" --target=i686-pc-windows-msvc -c "$work/standin.c" -o "$work/standin.obj"
"$lld_link" /nologo /dll /noentry /nodefaultlib /machine:x86 "/def:$def" \
  "/out:$work/zobr.dll" "$work/standin.obj"
# The first Name: line is the DLL's own name.
names=$("$readobj" --coff-exports "$work/zobr.dll" | awk '/^  Name: ./ {print $2}')
echo "exported names: ${names:-none}"
[ "$names" = "_ExtractClassName@12" ]
