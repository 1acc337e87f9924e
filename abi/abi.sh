#!/usr/bin/env bash
# The shared libraries' binary interfaces against the release's, kept in this folder:
#   VantorLibCpp.abi      the abidw description of the release's libVantorLibCpp.so (C++)
#   VantorLibCpp.exports  its exported symbols, demangled, one a line
#   vantor.abi            the abidw description of the release's libvantor.so (C), every type of
#                         <vantor.h> included (vantor.suppr says what belongs to it)
#   vantor.exports        its exported symbols
#   vantor.suppr, vantor-diff.suppr   what of libvantor abidw describes and abidiff compares
#
#   bash abi/abi.sh check      builds both shared libraries (with debug info) and fails on any
#                              change a host built against the release could trip on, unless that
#                              library's soname's major version changed too; additions pass.
#   bash abi/abi.sh refresh    at a release: rewrites the four files from this tree.
#   bash abi/abi.sh exports LIBRARY [LIST]   prints LIBRARY's exports, or compares them with LIST.
# Needs abidiff and abidw (Debian: abigail-tools), nm and readelf (binutils).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here="$root/abi"
build="${VANTOR_ABI_BUILD_DIR:-$root/build/abi}"
c_suppressions="$here/vantor.suppr"            # what abidw describes of libvantor
c_diff_suppressions="$here/vantor-diff.suppr"  # what abidiff leaves out of the comparison

# The libraries alone, shared, as a distribution builds them, with the debug info abidw reads.
build_libraries() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
        -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCHMARKS=OFF -DVANTOR_BUILD_TOOLS=OFF \
        -DVANTOR_BUILD_FUZZERS=OFF -DVANTOR_INSTALL=OFF -DVANTOR_WARNINGS_AS_ERRORS=ON \
        -DCMAKE_CXX_FLAGS="-fdebug-prefix-map=$root/=" >/dev/null  # no clone's own path in the file
  cmake --build "$build" --target VantorLibCpp vantor -j "${VANTOR_ABI_JOBS:-6}" \
        >"$build/build.log" ||
    { cat "$build/build.log"; echo "abi: the libraries did not build" >&2; exit 1; }
  # The files just built, not older ones.
  cxx_library=$(readlink -f "$build/src/libVantorLibCpp.so")
  c_library=$(readlink -f "$build/src/c_api/libvantor.so")
  for library in "$cxx_library" "$c_library"; do
    [ -f "$library" ] || { echo "abi: $library was not built in $build" >&2; exit 1; }
  done
}

list_exports() {  # library
  nm -D --defined-only -C "$1" | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' | LC_ALL=C sort -u
}

soname_of_library() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
soname_of_baseline() { sed -n "s/.*<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$1" | head -n 1; }

# libvantor described as its baseline is: no function returns vantor_status (they return int),
# so its enumerators are reachable from no declaration, and only a description of every type
# holds them (--load-all-types); the suppressions keep that to <vantor.h>'s.
describe_c() {  # library out-file
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --load-all-types \
        --suppressions "$c_suppressions" --type-id-style hash --out-file "$2" "$1"
}
describe_cxx() {  # library out-file
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types \
        --exported-interfaces-only \
        --type-id-style hash --headers-dir "$root/include" --headers-dir "$build/include" \
        --out-file "$2" "$1"
}

# Fails when `library` breaks the interface described by `baseline` and listed in `exports`
# without a new soname. `new` is what abidiff compares with the baseline: the library itself, or
# its description; `options` are abidiff's extra options.
check_one() {  # name library baseline exports new options...
  local name=$1 library=$2 baseline=$3 exports=$4 new_input=$5
  shift 5
  local old new status=0
  old=$(soname_of_baseline "$baseline") new=$(soname_of_library "$library")
  if [ "$old" != "$new" ]; then
    echo "abi: $name: the soname changed ($old -> $new): a new major version may change anything;"
    echo "abi: refresh the baseline at its release (bash abi/abi.sh refresh)"
    return 0
  fi
  # abidiff's exit status is a bit set: 1 error, 2 usage, 4 the ABI changed, 8 an incompatible
  # change. A changed class size (a member added) sets 4 alone, and so would added functions, so
  # additions are left out of the report (--no-added-syms) and any change it still reports fails.
  abidiff --no-added-syms "$@" "$baseline" "$new_input" || status=$?
  if ((status & 3)); then
    echo "abi: $name: abidiff could not compare (status $status)" >&2; exit 1
  elif ((status & 12)); then
    echo "abi: FAILED: $new changes the binary interface of the release without a new major" \
         "version (abidiff status $status: $( ((status & 8)) && echo incompatible || echo changed ))" >&2
    exit 1
  fi
  if ! diff -u --label release "$exports" --label "$new" <(list_exports "$library") \
       >"$build/$name.exports.diff"; then
    if grep -q '^-[^-]' "$build/$name.exports.diff"; then
      cat "$build/$name.exports.diff"
      echo "abi: FAILED: symbols of the release are no longer exported by $new" >&2; exit 1
    fi
    echo "abi: $name: new exports (allowed; listed by the next refresh):"
    grep '^+[^+]' "$build/$name.exports.diff"
  fi
  echo "abi: $new keeps the release's binary interface"
}

case "${1:-}" in
  refresh)
    build_libraries
    describe_cxx "$cxx_library" "$here/VantorLibCpp.abi"
    list_exports "$cxx_library" >"$here/VantorLibCpp.exports"
    describe_c "$c_library" "$here/vantor.abi"
    list_exports "$c_library" >"$here/vantor.exports"
    echo "abi: baselines of $(soname_of_library "$cxx_library") and" \
         "$(soname_of_library "$c_library") written in $here"
    ;;
  check)
    build_libraries
    # The C++ library against its own ELF and debug info. (Passing --headers-dir here as well
    # would filter out every change: the baseline carries no source locations to match the
    # headers against.) The baseline holds the public headers' types only, so what lies behind a
    # private pointer may change freely.
    check_one VantorLibCpp "$cxx_library" "$here/VantorLibCpp.abi" "$here/VantorLibCpp.exports" \
              "$cxx_library"
    # libvantor described exactly as its baseline was, every type of both compared.
    describe_c "$c_library" "$build/vantor.abi"
    check_one vantor "$c_library" "$here/vantor.abi" "$here/vantor.exports" "$build/vantor.abi" \
              --non-reachable-types --suppressions "$c_diff_suppressions"
    ;;
  exports)
    library=${2:?usage: abi.sh exports LIBRARY [LIST]}
    if [ -z "${3:-}" ]; then list_exports "$library"; exit 0; fi
    diff -u --label "$3" "$3" --label "$library" <(list_exports "$library") || {
      echo "FAILED: the library's exports differ from $3 (a new public function: bash abi/abi.sh refresh)" >&2
      exit 1
    }
    ;;
  *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
