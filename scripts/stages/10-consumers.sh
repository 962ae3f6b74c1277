#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Stage: zobr as other projects use it. Builds and installs zobr into a
# temporary prefix and checks what the install holds (SONAME, links,
# headers that compile on their own, zobr --version); then builds and runs
# the programs of tests/consumers against it: a C program through
# find_package(zobr) and through pkg-config, a C++ program on the object
# model through find_package and through pkg-config, a host with its own
# HashTable, DArray and ClassFile beside the model, and the same programs
# with zobr's source tree added by add_subdirectory and by FetchContent
# from this checkout. Last, as root on Debian, the .deb packages that CPack
# makes are checked with lintian (an error fails the stage, warnings are
# listed), installed with dpkg, used, and purged again.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$root/build/consumers
consumers=$root/tests/consumers
class=$root/tests/golden/Sample.class
expected_name=golden/Sample
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
version=$(sed -n 's/^project(zobr VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

rm -rf "$work"
mkdir -p "$work"
failed=()
fail() {
  echo "10-consumers: FAILED: $*" >&2
  failed+=("$1")
}
# quiet LOG COMMAND...: runs it with its output in LOG, shown when it fails.
quiet() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -40 "$log" >&2
    return 1
  fi
}
# expect LABEL WANT COMMAND...: the command succeeds and prints WANT.
expect() {
  local label=$1 want=$2
  shift 2
  local got
  if ! got=$("$@" 2>&1); then
    fail "$label" "($* exited non-zero: $got)"
    return 1
  fi
  if [ "$got" != "$want" ]; then
    fail "$label" "(printed '$got', expected '$want')"
    return 1
  fi
  echo "10-consumers: $label: $got"
}
# configure_build LABEL SOURCE BINARY [CMAKE-ARG...]
configure_build() {
  local label=$1 source=$2 binary=$3
  shift 3
  quiet "$binary.log" cmake -S "$source" -B "$binary" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=Release "$@" &&
    quiet "$binary.log" cmake --build "$binary" -j "$jobs" || {
    fail "$label" "(configure or build; log $binary.log)"
    return 1
  }
}

# --- zobr itself, installed into a temporary prefix --------------------------
prefix=$work/prefix
if ! configure_build install "$root" "$work/zobr" -DZOBR_WERROR=ON -DZOBR_TESTS=OFF \
  -DZOBR_EXAMPLES=OFF || ! quiet "$work/zobr.log" cmake --install "$work/zobr" --prefix "$prefix"; then
  echo "10-consumers: FAILED: zobr does not build or install; nothing else to try" >&2
  exit 1
fi
for file in include/zobr/zobr.h include/zobr/classfile.h include/zobr/version.h lib/libzobr.so.1 \
  lib/libzobr_model.a bin/zobr share/bash-completion/completions/zobr \
  lib/cmake/zobr/zobrConfig.cmake lib/cmake/zobr/zobrConfigVersion.cmake \
  lib/pkgconfig/zobr.pc lib/pkgconfig/zobr-model.pc; do
  [ -e "$prefix/$file" ] || fail "installed files" "($file is missing)"
done
ls "$prefix"/share/man/man1/zobr.1* >/dev/null 2>&1 || fail "installed files" "(no zobr(1))"
# man_shows LABEL [MANPATH]: `man zobr` finds the page and shows the synopsis.
man_shows() {
  command -v man >/dev/null || {
    echo "*** SKIPPED: $1: no man command ***"
    return 0
  }
  local text
  text=$(MANPATH=${2:-} man zobr 2>/dev/null || true)
  grep -q 'zobr name' <<<"$text" || fail "$1" "(man zobr shows no 'zobr name')"
}
man_shows "installed man page" "$prefix/share/man"
[ "$(readlink "$prefix/lib/libzobr.so")" = libzobr.so.1 ] ||
  fail "installed files" "(libzobr.so is no link to libzobr.so.1)"
soname=$(readelf -d "$prefix/lib/libzobr.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libzobr.so.1 ] || fail "SONAME" "(libzobr.so.1 has SONAME '$soname')"
[ -e "$prefix/include/zobr/classname.h" ] && fail "installed files" "(the private classname.h)"
# version_shown LABEL ZOBR: `ZOBR --version` prints "zobr VERSION" on its
# first line, which scripts read, and names the licence on the next.
version_shown() {
  local got
  got=$("$2" --version 2>&1)
  if [ "$(head -1 <<<"$got")" != "zobr $version" ] ||
    ! grep -q '^Licence: Apache-2\.0 ' <<<"$(sed -n 2p <<<"$got")"; then
    fail "$1" "(printed '$got')"
    return 1
  fi
  echo "10-consumers: $1: $(tr '\n' ' ' <<<"$got")"
}
version_shown "installed zobr --version" "$prefix/bin/zobr"
expect "installed zobr name" "$expected_name" "$prefix/bin/zobr" name "$class"

# Every installed header compiles on its own, from include/zobr; the C
# header also as C.
for header in "$prefix"/include/zobr/*.h; do
  name=zobr/$(basename "$header")
  echo "#include <$name>" >"$work/header.cpp"
  c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/header.cpp" ||
    fail "headers" "(<$name> does not compile alone as C++17)"
done
for name in zobr/zobr.h zobr/version.h; do
  printf '#include <%s>\nint zobr_header_check;\n' "$name" >"$work/header.c"
  cc -std=c99 -Wall -Wextra -pedantic-errors -Werror -fsyntax-only -I"$prefix/include" \
    "$work/header.c" || fail "headers" "(<$name> does not compile as C99)"
done

# --- installed: find_package and pkg-config ----------------------------------
if configure_build "find_package C" "$consumers/c-find-package" "$work/c-find-package" \
  -DCMAKE_PREFIX_PATH="$prefix"; then
  expect "find_package(zobr), C" "$expected_name" "$work/c-find-package/name" "$class"
fi
if configure_build "find_package C++" "$consumers/cxx-model" "$work/cxx-model" \
  -DCMAKE_PREFIX_PATH="$prefix"; then
  expect "find_package(zobr), C++ model" "zobr $version
$expected_name: version 61.0, 7 fields, 6 methods, written back" "$work/cxx-model/model" "$class"
  expect "host with its own HashTable, DArray, ClassFile" \
    "host ClassFile $class holds $expected_name (6 methods in zobr's, 1 parts in ours)" \
    "$work/cxx-model/host" "$class"
fi
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  for pc in zobr zobr-model; do
    pkg-config --validate "$pc" || fail "pkg-config" "($pc.pc does not validate)"
  done
  if cc -std=c99 -Wall -Werror "$consumers/name.c" -o "$work/pc-name" $(pkg-config --cflags --libs zobr) \
    -Wl,-rpath,"$(pkg-config --variable=libdir zobr)"; then
    expect "pkg-config zobr, C" "$expected_name" "$work/pc-name" "$class"
  else
    fail "pkg-config C" "(does not build)"
  fi
  if c++ -std=c++17 -Wall -Werror "$consumers/model.cpp" -o "$work/pc-model" \
    $(pkg-config --cflags --libs zobr-model); then
    expect "pkg-config zobr-model, C++" "zobr $version
$expected_name: version 61.0, 7 fields, 6 methods, written back" "$work/pc-model" "$class"
  else
    fail "pkg-config C++" "(does not build)"
  fi
  unset PKG_CONFIG_PATH
else
  fail "pkg-config" "(no pkg-config; Debian: pkgconf)"
fi

# --- the source tree inside another project ----------------------------------
# With the defaults only the libraries are built: no tool, tests or examples.
extras() {  # extras BINARY-DIR: the targets a subproject must not have
  cmake --build "$1" --target help 2>/dev/null |
    grep -oE '\b(zobr_cli|zobr_hello|zobr_test_support|[a-z_]+_test|zobr_man)\b' | sort -u | tr '\n' ' '
}
if configure_build add_subdirectory "$consumers/subdirectory" "$work/subdirectory" \
  -DZOBR_SOURCE="$root"; then
  expect "add_subdirectory, C" "$expected_name" "$work/subdirectory/name" "$class"
  expect "add_subdirectory, C++ model" "zobr $version
$expected_name: version 61.0, 7 fields, 6 methods, written back" "$work/subdirectory/model" "$class"
  expect "add_subdirectory, host names" \
    "host ClassFile $class holds $expected_name (6 methods in zobr's, 1 parts in ours)" \
    "$work/subdirectory/host" "$class"
  left=$(extras "$work/subdirectory")
  [ -z "$left" ] || fail "add_subdirectory defaults" "(also builds: $left)"
fi
if git -C "$root" rev-parse HEAD >/dev/null 2>&1; then
  [ -z "$(git -C "$root" status --porcelain)" ] ||
    echo "10-consumers: note: FetchContent takes the last commit, not the uncommitted changes"
  if configure_build FetchContent "$consumers/fetchcontent" "$work/fetchcontent" \
    -DZOBR_GIT="file://$root" -DZOBR_TAG="$(git -C "$root" rev-parse HEAD)"; then
    expect "FetchContent, C" "$expected_name" "$work/fetchcontent/name" "$class"
    expect "FetchContent, C++ model" "zobr $version
$expected_name: version 61.0, 7 fields, 6 methods, written back" "$work/fetchcontent/model" "$class"
    left=$(extras "$work/fetchcontent")
    [ -z "$left" ] || fail "FetchContent defaults" "(also builds: $left)"
  fi
else
  echo "*** SKIPPED: FetchContent consumer: $root is not a git checkout ***"
fi

# --- Debian packages ---------------------------------------------------------
# The packages zobr makes: the three, and the -dbgsym ones of the library and
# the command, which a build with debug information adds.
deb_names=(libzobr1 libzobr-dev zobr libzobr1-dbgsym zobr-dbgsym)
# lint PACKAGE...: lintian finds no error in them; its warnings (and
# informational tags) are listed. Without lintian the check is skipped,
# loudly: scripts/install-deps.sh installs it.
lint() {
  if ! command -v lintian >/dev/null; then
    echo "*** SKIPPED: lintian on the Debian packages: no lintian (scripts/install-deps.sh) ***"
    return 0
  fi
  local report status
  report=$(lintian --fail-on error --display-info "$@" 2>&1)
  status=$?
  report=$(grep -v '^running with root privileges is not recommended' <<<"$report")
  local errors warnings
  errors=$(grep -c '^E: ' <<<"$report")
  warnings=$(grep -c '^W: ' <<<"$report")
  echo "10-consumers: lintian: $errors errors, $warnings warnings, $(grep -c '^I: ' <<<"$report") informational tags"
  [ -z "$report" ] || sed 's/^/10-consumers:   /' <<<"$report"
  if [ "$status" -ne 0 ] || [ "$errors" -ne 0 ]; then
    fail "lintian" "(exit status $status, $errors errors)"
  fi
}
# debug_symbols_of FILE: the installed -dbgsym package holds the debug
# information of the installed, stripped FILE, found by its build ID. (grep
# -q reads here-strings in this script: in a pipe, under pipefail, a match
# that ends grep early would fail the command that writes into it.)
debug_symbols_of() {
  local id debug
  id=$(readelf -n "$1" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  debug=/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if [ -z "$id" ] || [ ! -f "$debug" ]; then
    fail "debug symbols" "(none for $1, build ID '$id')"
  elif ! grep -q '\.debug_info' <<<"$(readelf -S "$debug" 2>/dev/null)"; then
    fail "debug symbols" "($debug has no .debug_info)"
  elif grep -qE '\.(debug_info|symtab)\b' <<<"$(readelf -S "$1")"; then
    fail "stripped" "($1 still has symbols or debug information)"
  else
    echo "10-consumers: debug symbols of $1: $debug"
  fi
}
debs() {
  local build=$work/deb
  if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null || ! command -v cpack >/dev/null; then
    echo "*** SKIPPED: Debian packages: installing them needs root and dpkg ***"
    return 0
  fi
  if grep -q 'ok installed' <<<"$(dpkg-query -W -f='${Status}\n' "${deb_names[@]}" 2>/dev/null)"; then
    echo "*** SKIPPED: Debian packages: a zobr package is installed already; not touching it ***"
    return 0
  fi
  # Built as Debian builds its packages: its compiler flags, hardening
  # included, and debug information for the -dbgsym packages.
  local cflags="" cxxflags="" ldflags=""
  if command -v dpkg-buildflags >/dev/null; then
    local get="env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get"
    cflags="$($get CFLAGS) $($get CPPFLAGS)"
    cxxflags="$($get CXXFLAGS) $($get CPPFLAGS)"
    ldflags=$($get LDFLAGS)
  else
    echo "10-consumers: note: no dpkg-buildflags; the packages are built without Debian's flags"
  fi
  if ! quiet "$build.log" env CFLAGS="$cflags" CXXFLAGS="$cxxflags" LDFLAGS="$ldflags" \
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DZOBR_WERROR=ON -DZOBR_TESTS=OFF -DZOBR_EXAMPLES=OFF ||
    ! quiet "$build.log" cmake --build "$build" -j "$jobs"; then
    fail "Debian packages" "(configure or build; log $build.log)"
    return 1
  fi
  (cd "$build" && quiet "$build.log" cpack -G DEB) || {
    fail "cpack" "(log $build.log)"
    return 1
  }
  local packages=() name
  for name in "${deb_names[@]}"; do
    local deb
    deb=$(ls "$build"/packages/"${name}"_"$version"*.deb "$build"/packages/"${name}"_"$version"*.ddeb \
      2>/dev/null | head -1)
    [ -n "$deb" ] || {
      fail "cpack" "(no $name package)"
      return 1
    }
    packages+=("$deb")
    echo "10-consumers: $(dpkg-deb -f "$deb" Package Version Depends | tr '\n' ' ')"
  done
  lint "${packages[@]}"
  # What the packages put in place, but directories, to look for after the purge.
  local contents
  contents=$(for deb in "${packages[@]}"; do dpkg-deb -c "$deb"; done |
    awk '$1 !~ /^d/ { print substr($6, 2) }')
  # Whatever happens below, the machine is left without the packages.
  trap 'dpkg -P "${deb_names[@]}" >/dev/null 2>&1' EXIT
  quiet "$build.log" dpkg -i "${packages[@]}" || {
    fail "dpkg -i" "(log $build.log)"
    return 1
  }
  version_shown "packaged zobr --version" /usr/bin/zobr
  expect "packaged zobr name" "$expected_name" /usr/bin/zobr name "$class"
  man_shows "packaged man page"
  [ -e /usr/share/bash-completion/completions/zobr ] || fail "packaged completion" "(missing)"
  for name in libzobr1 libzobr-dev zobr; do
    [ -f /usr/share/doc/$name/copyright ] && [ -f /usr/share/doc/$name/changelog.gz ] ||
      fail "packaged documents" "(no copyright or changelog.gz in /usr/share/doc/$name)"
  done
  # The trigger had ldconfig put the library into the linker's cache.
  grep -q 'libzobr\.so\.1 ' <<<"$(ldconfig -p)" ||
    fail "ldconfig trigger" "(libzobr.so.1 is not in the cache)"
  local library
  library=$(readlink -f /usr/lib/*/libzobr.so.1 | head -1)
  debug_symbols_of /usr/bin/zobr
  debug_symbols_of "$library"
  if configure_build "packaged find_package" "$consumers/c-find-package" "$work/deb-c"; then
    expect "packaged find_package(zobr), C" "$expected_name" "$work/deb-c/name" "$class"
    # What a package of that program would depend on, through libzobr1's
    # symbols file: the library package, from the release that has the
    # function.
    local shlibdeps
    shlibdeps=$(cd "$work/deb-c" && mkdir -p debian && : >debian/control &&
      dpkg-shlibdeps -O name 2>/dev/null)
    grep -qE '(^|[=, ])libzobr1 \(>= 0\.1\.0\)' <<<"$shlibdeps" ||
      fail "libzobr1 shlibs" "(dpkg-shlibdeps of a program linked with it: '$shlibdeps')"
    echo "10-consumers: a program linked with the package: $shlibdeps"
  fi
  if cc -std=c99 -Wall -Werror "$consumers/name.c" -o "$work/deb-pc-name" \
    $(pkg-config --cflags --libs zobr); then
    expect "packaged pkg-config zobr, C" "$expected_name" "$work/deb-pc-name" "$class"
  else
    fail "packaged pkg-config" "(does not build)"
  fi
  quiet "$build.log" dpkg -P "${deb_names[@]}" || fail "dpkg -P" "(log $build.log)"
  trap - EXIT
  local left=() file
  while IFS= read -r file; do
    [ -e "$file" ] || [ -L "$file" ] && left+=("$file")
  done <<<"$contents"
  [ ${#left[@]} -eq 0 ] || fail "dpkg -P" "(left behind: ${left[*]})"
  local records
  records=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${deb_names[@]}" 2>/dev/null |
    grep -v ' not-installed$')
  [ -z "$records" ] || fail "dpkg -P" "(package records are left behind: $records)"
  ! grep -q 'libzobr\.so\.1 ' <<<"$(ldconfig -p)" ||
    fail "ldconfig trigger" "(libzobr.so.1 stays in the cache)"
}
debs

if [ ${#failed[@]} -gt 0 ]; then
  echo "10-consumers: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "10-consumers: all passed"
