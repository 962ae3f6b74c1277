#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_tool_links.sh ZOBR CLASS: the tool holds no ExtractClassName of its
# own, and at run time the dynamic linker binds its call to libzobr.so.
set -euo pipefail
tool=${1:?usage: check_tool_links.sh ZOBR CLASS}
class=${2:?usage: check_tool_links.sh ZOBR CLASS}

if nm --defined-only "$tool" | grep -qw ExtractClassName; then
  echo "check_tool_links: $tool defines ExtractClassName itself" >&2
  exit 1
fi
bindings=$(LD_DEBUG=bindings "$tool" name "$class" 2>&1 >/dev/null | grep "\`ExtractClassName'" || true)
if ! grep -q 'to [^ ]*libzobr\.so' <<<"$bindings"; then
  echo "check_tool_links: ExtractClassName is not bound to libzobr.so:" >&2
  echo "${bindings:-(no binding seen)}" >&2
  exit 1
fi
echo "check_tool_links: $(sed 's/^ *[0-9]*: *//' <<<"$bindings")"
