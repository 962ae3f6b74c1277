#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the wine prefix the host runs in (WINEPREFIX, from the test's
# environment), once: the first start of wine builds a whole Windows
# directory tree, which takes a while.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh PREFIX}
export WINEPREFIX=$prefix
[ -f "$prefix/.zobr-ready" ] && exit 0
rm -rf "$prefix"
wineboot --init </dev/null
wineserver -w
touch "$prefix/.zobr-ready"
