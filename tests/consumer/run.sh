#!/usr/bin/env bash
# Installs the library, shared and then static, into one temporary prefix (as -dev packages ship
# both) and builds and runs a host outside the tree against each: find_package with each target,
# pkg-config, C++17 and C++20 hosts; then a shared build with an absolute library folder, as
# distributions configure it, and the source tree through add_subdirectory. Also runs the test
# suite against the shared library. CTest runs it with the project's version:
#   bash tests/consumer/run.sh 2.0.0
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=${1:?usage: run.sh VERSION (MAJOR.MINOR.PATCH, the project version)}
major=${version%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expect="pixel (13, 13) is blue"
# Cross-compiled (CTest passes the build's toolchain file and emulator): every build here takes the
# same toolchain, the hosts run under the emulator, and the benchmarks are left out.
cross=() emulator=()
if [ -n "${VANTOR_CROSS_TOOLCHAIN:-}" ]; then
  cross=(-DCMAKE_TOOLCHAIN_FILE="$VANTOR_CROSS_TOOLCHAIN")
  read -r -a emulator <<< "${VANTOR_EMULATOR:-}"
fi
nm=${NM:-nm}
cxx=${CXX:-g++}

fail() { echo "FAILED: $*"; exit 1; }

check_host() {  # binary, label
  local out
  out=$("${emulator[@]}" "$1")
  case "$out" in
    *"$expect"*) echo "ok: $2: $out" ;;
    *) fail "$2 printed: $out" ;;
  esac
}

# Whether a binary needs the shared library at run time: "shared" or "static".
linked_kind() {
  if readelf -d "$1" | grep -q "NEEDED.*libVantorLibCpp\.so\.$major\]"; then echo shared; else echo static; fi
}

install_library() {  # kind (shared, static, absolute), prefix
  local kind=$1 prefix=$2 shared=ON tests=OFF bench=OFF extra=()
  [ "$kind" = static ] && shared=OFF
  [ "$kind" = shared ] && tests=ON
  [ "$tests" = ON ] && ((${#cross[@]} == 0)) && bench=ON
  [ "$kind" = absolute ] && extra=(-DCMAKE_INSTALL_LIBDIR="$prefix/lib64")
  cmake -S "$root" -B "$work/lib-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=$shared -DVANTOR_BUILD_TESTS=$tests -DVANTOR_BUILD_BENCHMARKS=$bench \
        -DVANTOR_BUILD_TOOLS=OFF -DVANTOR_WARNINGS_AS_ERRORS=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
        "${cross[@]}" "${extra[@]}" >/dev/null
  cmake --build "$work/lib-$kind" >/dev/null
  if [ "$tests" = ON ]; then
    ctest --test-dir "$work/lib-$kind" --output-on-failure -j 4
  fi
  if [ "$bench" = ON ]; then
    "$work/lib-$kind/bench/vantor_bench" --benchmark_filter='W1/frame' --benchmark_repetitions=1 \
        --benchmark_min_time=0.01 >/dev/null
  fi
  cmake --install "$work/lib-$kind" >/dev/null
}

check_installed() {  # prefix
  local prefix=$1
  # Public headers only, the package files, the pkg-config file.
  if find "$prefix/include" -name '*.h' | xargs grep -l '#include "' >/dev/null 2>&1; then
    fail "an installed header includes a private one"
  fi
  diff <(cd "$root/include" && find . -name '*.h' | sort) \
       <(cd "$prefix/include" && find . -name '*.h' ! -name export.h ! -name version.h | sort)
  libdir=$(cd "$(dirname "$(find "$prefix" -name vantorlibcpp.pc)")/.." && pwd)
  [ -f "$prefix/share/doc/VantorLibCpp/LICENSE" ] || fail "LICENSE not installed"
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  pkg-config --exact-version="$version" vantorlibcpp
  for variable in libdir includedir; do
    want="$libdir"; [ "$variable" = includedir ] && want="$prefix/include"
    got=$(pkg-config --variable=$variable vantorlibcpp)
    [ "$(realpath -m "$got")" = "$(realpath -m "$want")" ] ||
      fail "$prefix: pkg-config $variable is $got, not $want"
  done
  "$nm" -D --defined-only "$libdir"/libVantorLibCpp.so | grep -q ' T .*detail' &&
    fail "internal symbols exported"
  ls "$libdir/libVantorLibCpp.so.$major" "$libdir/libVantorLibCpp.so.$version" >/dev/null
}

consume() {  # label, the kind it must link, cmake arguments...
  local label=$1 want=$2 dir="$work/find-$1"
  shift 2
  # (Debian's CMake does not look in lib64 by itself: the package folder is named there.)
  cmake -S "$root/tests/consumer" -B "$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DVantorLibCpp_DIR="$libdir/cmake/VantorLibCpp" -DVANTOR_EXPECTED_VERSION="$version" \
        "${cross[@]}" "$@" >/dev/null
  cmake --build "$dir" >/dev/null
  check_host "$dir/host" "$label"
  [ "$(linked_kind "$dir/host")" = "$want" ] || fail "$label linked the $(linked_kind "$dir/host") library"
}

# Shared, then static, into one prefix: neither overwrites the other's targets file, and the files
# they share are the same.
prefix="$work/prefix"
install_library shared "$prefix"
cp "$prefix/include/VantorLibCpp/export.h" "$work/export-shared.h"
install_library static "$prefix"
cmp "$work/export-shared.h" "$prefix/include/VantorLibCpp/export.h" ||
  fail "the static install changed the shared one's export.h"
check_installed "$prefix"
for kind in shared static; do
  [ -f "$libdir/cmake/VantorLibCpp/VantorLibCpp-$kind-targets.cmake" ] || fail "no $kind targets file"
done
consume "find_package, VantorLibCpp::VantorLibCpp" shared
consume "find_package, VantorLibCpp_USE_STATIC_LIBS" static -DVantorLibCpp_USE_STATIC_LIBS=ON
consume "find_package, the static target, C++17" static -DVANTOR_COMPONENTS=static \
        -DVANTOR_TARGET=VantorLibCpp::VantorLibCpp_static -DCMAKE_CXX_STANDARD=17
consume "find_package, the shared target, C++17" shared -DVANTOR_COMPONENTS=shared \
        -DVANTOR_TARGET=VantorLibCpp::VantorLibCpp_shared -DCMAKE_CXX_STANDARD=17

for std in c++17 c++20; do
  # shellcheck disable=SC2046
  "$cxx" -std=$std -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror "$root/tools/example_host.cpp" \
      $(pkg-config --cflags --libs vantorlibcpp) -o "$work/pc-$std"
  LD_LIBRARY_PATH="$libdir" check_host "$work/pc-$std" "pkg-config, $std"
done
# The same found at run time through an rpath, as the README says.
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$root/tools/example_host.cpp" $(pkg-config --cflags --libs vantorlibcpp) \
    -Wl,-rpath,"$(pkg-config --variable=libdir vantorlibcpp)" -o "$work/rpath"
check_host "$work/rpath" "pkg-config with an rpath"
# With both kinds in the prefix, vantorlibcpp-static.pc links the archive itself.
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror "$root/tools/example_host.cpp" \
    $(pkg-config --cflags --libs vantorlibcpp-static) -o "$work/pc-static"
[ "$(linked_kind "$work/pc-static")" = static ] || fail "vantorlibcpp-static.pc linked the shared library"
check_host "$work/pc-static" "pkg-config vantorlibcpp-static beside the shared library"

# A shared library with an absolute library folder, as distributions configure it.
prefix="$work/prefix-absolute"
install_library absolute "$prefix"
check_installed "$prefix"
consume "find_package, absolute CMAKE_INSTALL_LIBDIR" shared
unset PKG_CONFIG_PATH

for kind in static shared; do
  shared=ON; [ "$kind" = static ] && shared=OFF
  cmake -S "$root/tests/consumer" -B "$work/sub-$kind" -G Ninja -DVANTOR_CONSUME=add_subdirectory \
        -DVANTOR_SOURCE_DIR="$root" -DBUILD_SHARED_LIBS=$shared -DCMAKE_CXX_STANDARD=17 \
        -DVANTOR_TARGET=VantorLibCpp::VantorLibCpp_$kind "${cross[@]}" >/dev/null
  cmake --build "$work/sub-$kind" >/dev/null
  check_host "$work/sub-$kind/host" "$kind add_subdirectory"
done
echo "consumer tests passed"
