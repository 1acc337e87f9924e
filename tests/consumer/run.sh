#!/usr/bin/env bash
# Installs the library to a temporary prefix and builds and runs a host outside the tree three
# ways (find_package, pkg-config, add_subdirectory), for a static and a shared library. Also runs
# the public test suite against the shared library. CTest runs it with the project's version:
#   bash tests/consumer/run.sh 1.1.0
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=${1:?usage: run.sh VERSION (MAJOR.MINOR.PATCH, the project version)}
major=${version%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expect="pixel (13, 13) is blue"

check_host() {  # binary, label
  local out
  out=$("$1")
  case "$out" in
    *"$expect"*) echo "ok: $2: $out" ;;
    *) echo "FAILED: $2 printed: $out"; exit 1 ;;
  esac
}

# static, shared, and shared with an absolute library folder, as distributions configure it.
for kind in static shared absolute; do
  shared=ON; [ "$kind" = static ] && shared=OFF
  tests=OFF; [ "$kind" = shared ] && tests=ON
  prefix="$work/prefix-$kind"
  extra=()
  [ "$kind" = absolute ] && extra=(-DCMAKE_INSTALL_LIBDIR="$prefix/lib64")
  cmake -S "$root" -B "$work/lib-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=$shared -DVANTOR_BUILD_TESTS=$tests -DVANTOR_BUILD_BENCHMARKS=$tests \
        -DVANTOR_BUILD_TOOLS=OFF -DVANTOR_WARNINGS_AS_ERRORS=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
        "${extra[@]}" >/dev/null
  cmake --build "$work/lib-$kind" >/dev/null
  if [ "$tests" = ON ]; then
    ctest --test-dir "$work/lib-$kind" --output-on-failure -j 4
    "$work/lib-$kind/bench/vantor_bench" --benchmark_filter='W1/frame' --benchmark_repetitions=1 \
        --benchmark_min_time=0.01 >/dev/null
  fi
  cmake --install "$work/lib-$kind" >/dev/null

  # What is installed: public headers only, the package files, the pkg-config file.
  if find "$prefix/include" -name '*.h' | xargs grep -l '#include "' >/dev/null 2>&1; then
    echo "FAILED: an installed header includes a private one"; exit 1
  fi
  diff <(cd "$root/include" && find . -name '*.h' | sort) \
       <(cd "$prefix/include" && find . -name '*.h' ! -name export.h ! -name version.h | sort)
  libdir=$(cd "$(dirname "$(find "$prefix" -name vantorlibcpp.pc)")/.." && pwd)
  [ -f "$prefix/share/doc/VantorLibCpp/LICENSE" ] || { echo "FAILED: LICENSE not installed"; exit 1; }
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  for variable in libdir includedir; do
    want="$libdir"; [ "$variable" = includedir ] && want="$prefix/include"
    got=$(pkg-config --variable=$variable vantorlibcpp)
    [ "$(realpath -m "$got")" = "$(realpath -m "$want")" ] ||
      { echo "FAILED: $kind pkg-config $variable is $got, not $want"; exit 1; }
  done
  if [ "$shared" = ON ]; then
    nm -D --defined-only "$libdir"/libVantorLibCpp.so | grep -q ' T .*detail' &&
      { echo "FAILED: internal symbols exported"; exit 1; }
    ls "$libdir/libVantorLibCpp.so.$major" "$libdir/libVantorLibCpp.so.$version" >/dev/null
  fi

  # (Debian's CMake does not look in lib64 by itself: the package folder is named there.)
  cmake -S "$root/tests/consumer" -B "$work/find-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DVantorLibCpp_DIR="$libdir/cmake/VantorLibCpp" -DVANTOR_EXPECTED_VERSION="$version" >/dev/null
  cmake --build "$work/find-$kind" >/dev/null
  check_host "$work/find-$kind/host" "$kind find_package"

  pkg-config --exact-version="$version" vantorlibcpp
  # shellcheck disable=SC2046
  g++ -std=c++20 -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror "$root/tools/example_host.cpp" \
      $(pkg-config --cflags --libs vantorlibcpp) -o "$work/pc-$kind"
  LD_LIBRARY_PATH="$libdir" check_host "$work/pc-$kind" "$kind pkg-config"
  # The same found at run time through an rpath, as the README says.
  # shellcheck disable=SC2046
  g++ -std=c++20 "$root/tools/example_host.cpp" $(pkg-config --cflags --libs vantorlibcpp) \
      -Wl,-rpath,"$(pkg-config --variable=libdir vantorlibcpp)" -o "$work/rpath-$kind"
  check_host "$work/rpath-$kind" "$kind pkg-config with an rpath"
  unset PKG_CONFIG_PATH

  cmake -S "$root/tests/consumer" -B "$work/sub-$kind" -G Ninja -DVANTOR_CONSUME=add_subdirectory \
        -DVANTOR_SOURCE_DIR="$root" -DBUILD_SHARED_LIBS=$shared >/dev/null
  cmake --build "$work/sub-$kind" >/dev/null
  check_host "$work/sub-$kind/host" "$kind add_subdirectory"
done
echo "consumer tests passed"
