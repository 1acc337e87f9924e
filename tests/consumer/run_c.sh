#!/usr/bin/env bash
# libvantor installed and used from C: the library built static and shared and installed into one
# prefix side by side (and the static one alone into another); C hosts built against it through
# CMake (find_package) and pkg-config, static and shared; the static library inside a MODULE
# plug-in that a host loads. Also checks the installed shared library's soname and exports.
# CTest runs it with libvantor's own version (<vantor.h>'s VANTOR_VERSION_*, which vantor.pc gives):
#   bash tests/consumer/run_c.sh 1.1.0
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=${1:?usage: run_c.sh VERSION (MAJOR.MINOR.PATCH, the version of libvantor)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc=${CC:-cc}

# The pixel the C++ example host prints; every C host must print the same colour.
pixel_of() { sed -n 's/.*is \(blue [0-9]*, green [0-9]*, red [0-9]*\).*/\1/p'; }
first=""
check_host() {  # label, command...
  local label=$1 out got
  shift
  out=$("$@")
  got=$(printf '%s\n' "$out" | pixel_of)
  [ -n "$got" ] || { echo "FAILED: $label printed: $out"; exit 1; }
  if [ -z "$first" ]; then first=$got; fi
  [ "$got" = "$first" ] || { echo "FAILED: $label: $got, not $first"; exit 1; }
  echo "ok: $label: $out"
}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

both="$work/prefix-both"
static_only="$work/prefix-static"
for kind in shared static; do
  shared=ON; [ "$kind" = static ] && shared=OFF
  cmake -S "$root" -B "$work/lib-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=$shared -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCHMARKS=OFF \
        -DVANTOR_BUILD_TOOLS=OFF -DVANTOR_BUILD_FUZZERS=OFF -DVANTOR_WARNINGS_AS_ERRORS=ON \
        >/dev/null
  cmake --build "$work/lib-$kind" >/dev/null
  cmake --install "$work/lib-$kind" --prefix "$both" >/dev/null
done
cmake --install "$work/lib-static" --prefix "$static_only" >/dev/null

libdir=$(cd "$(dirname "$(find "$both" -name vantor.pc)")/.." && pwd)
[ -f "$both/include/vantor.h" ] || { echo "FAILED: vantor.h not installed"; exit 1; }
[ -f "$libdir/libvantor.a" ] || { echo "FAILED: libvantor.a not installed"; exit 1; }
soname=$(readelf -d "$libdir/libvantor.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libvantor.so.1 ] || { echo "FAILED: the soname is '$soname'"; exit 1; }
cmake -DNM=nm -DLIBRARY="$libdir/libvantor.so" -DEXPECTED="$root/tests/c/exports.txt" \
      -P "$root/tests/c/check_exports.cmake"

# CMake: VantorLibCpp::vantor (the shared library where both are installed), the two kinds by
# name, VantorLibCpp_USE_STATIC_LIBS; and the plug-in with the static library inside.
for choice in vantor:shared vantor_shared:shared vantor_static:static use_static_libs:static; do
  target=${choice%%:*} kind=${choice#*:} extra=()
  if [ "$target" = use_static_libs ]; then
    target=vantor extra=(-DVantorLibCpp_USE_STATIC_LIBS=ON)
  fi
  build="$work/find-${choice%%:*}"
  cmake -S "$root/tests/consumer/c" -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_PREFIX_PATH="$both" -DVANTOR_C_TARGET="VantorLibCpp::$target" "${extra[@]}" \
        >/dev/null
  cmake --build "$build" >/dev/null
  check_host "find_package VantorLibCpp::$target ${extra[*]}" "$build/host"
  if [ "$kind" = shared ]; then
    needed "$build/host" | grep -qx libvantor.so.1 ||
      { echo "FAILED: $choice: the host does not load libvantor.so.1"; exit 1; }
  else
    ! needed "$build/host" | grep -q libvantor ||
      { echo "FAILED: $choice: the host loads libvantor"; exit 1; }
  fi
done
check_host "MODULE plug-in with the static library" \
    "$work/find-vantor/plugin_host" "$work/find-vantor/libplugin.so"

# pkg-config, with the C compiler alone: shared (an rpath to find it at run time), and static
# from the prefix that holds the static library only, whose Libs.private supply the C++ runtime.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --exact-version="$version" vantor
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$root/tools/example_host.c" \
      $(pkg-config --cflags --libs vantor) -Wl,-rpath,"$(pkg-config --variable=libdir vantor)" \
      -o "$work/pc-shared"
check_host "pkg-config shared" "$work/pc-shared"
export PKG_CONFIG_PATH="$(dirname "$(find "$static_only" -name vantor.pc)")"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$root/tools/example_host.c" \
      $(pkg-config --cflags --static --libs vantor) -o "$work/pc-static"
! needed "$work/pc-static" | grep -q libvantor || { echo "FAILED: not linked statically"; exit 1; }
check_host "pkg-config --static" "$work/pc-static"
echo "C consumer tests passed"
