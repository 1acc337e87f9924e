#!/usr/bin/env bash
# The shared library's binary interface against the release's, kept in this folder:
#   VantorLibCpp.abi      the abidw description of the release's libVantorLibCpp.so
#   VantorLibCpp.exports  its exported symbols, demangled, one a line
#
#   bash abi/abi.sh check      builds the shared library (with debug info) and fails on any change
#                              a host built against the release could trip on, unless the soname's
#                              major version changed too; additions pass.
#   bash abi/abi.sh refresh    at a release: rewrites both files from this tree.
#   bash abi/abi.sh exports LIBRARY [LIST]   prints LIBRARY's exports, or compares them with LIST.
# Needs abidiff and abidw (Debian: abigail-tools), nm and readelf (binutils).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here="$root/abi"
build="${VANTOR_ABI_BUILD_DIR:-$root/build/abi}"
baseline="$here/VantorLibCpp.abi"
exports="$here/VantorLibCpp.exports"

# The library alone, shared, as a distribution builds it, with the debug info abidw reads.
build_library() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
        -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCHMARKS=OFF -DVANTOR_BUILD_TOOLS=OFF \
        -DVANTOR_BUILD_FUZZERS=OFF -DVANTOR_INSTALL=OFF -DVANTOR_WARNINGS_AS_ERRORS=ON \
        -DCMAKE_CXX_FLAGS="-fdebug-prefix-map=$root/=" >/dev/null  # no clone's own path in the file
  cmake --build "$build" --target VantorLibCpp -j "${VANTOR_ABI_JOBS:-6}" >"$build/build.log" ||
    { cat "$build/build.log"; echo "abi: the library did not build" >&2; exit 1; }
  library=$(readlink -f "$build/src/libVantorLibCpp.so")  # the file just built, not an older one
  [ -f "$library" ] || { echo "abi: no libVantorLibCpp.so built in $build/src" >&2; exit 1; }
}

list_exports() {  # library
  nm -D --defined-only -C "$1" | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' | LC_ALL=C sort -u
}

soname_of_library() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
soname_of_baseline() { sed -n "s/.*<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$baseline" | head -n 1; }

case "${1:-}" in
  refresh)
    build_library
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types \
          --exported-interfaces-only \
          --type-id-style hash --headers-dir "$root/include" --headers-dir "$build/include" \
          --out-file "$baseline" "$library"
    list_exports "$library" >"$exports"
    echo "abi: baseline of $(soname_of_library "$library") written: $baseline, $exports"
    ;;
  check)
    build_library
    old=$(soname_of_baseline) new=$(soname_of_library "$library")
    if [ "$old" != "$new" ]; then
      echo "abi: the soname changed ($old -> $new): a new major version may change anything;"
      echo "abi: refresh the baseline at its release (bash abi/abi.sh refresh)"
      exit 0
    fi
    # abidiff's exit status is a bit set: 1 error, 2 usage, 4 the ABI changed, 8 an incompatible
    # change. A changed class size (a member added) sets 4 alone, and so would added functions, so
    # additions are left out of the report (--no-added-syms) and any change it still reports fails.
    # The baseline holds the public headers' types only, so what lies behind a private pointer may
    # change freely. (Passing --headers-dir here as well would filter out every change: the
    # baseline carries no source locations to match the headers against.)
    status=0
    abidiff --no-added-syms "$baseline" "$library" || status=$?
    if ((status & 3)); then
      echo "abi: abidiff could not compare (status $status)" >&2; exit 1
    elif ((status & 12)); then
      echo "abi: FAILED: $new changes the binary interface of the release without a new major" \
           "version (abidiff status $status: $( ((status & 8)) && echo incompatible || echo changed ))" >&2
      exit 1
    fi
    if ! diff -u --label release "$exports" --label "$new" <(list_exports "$library") >"$build/exports.diff"; then
      if grep -q '^-[^-]' "$build/exports.diff"; then
        cat "$build/exports.diff"
        echo "abi: FAILED: symbols of the release are no longer exported" >&2; exit 1
      fi
      echo "abi: new exports (allowed; listed by the next refresh):"; grep '^+[^+]' "$build/exports.diff"
    fi
    echo "abi: $new keeps the release's binary interface"
    ;;
  exports)
    library=${2:?usage: abi.sh exports LIBRARY [LIST]}
    if [ -z "${3:-}" ]; then list_exports "$library"; exit 0; fi
    diff -u --label "$3" "$3" --label "$library" <(list_exports "$library") || {
      echo "FAILED: the library's exports differ from $3 (a new public function: bash abi/abi.sh refresh)" >&2
      exit 1
    }
    ;;
  *) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
