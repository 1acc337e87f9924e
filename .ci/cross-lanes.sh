#!/usr/bin/env bash
# The ARM lanes: cross-builds the library, its tools and its tests for 64-bit ARM (aarch64, Debian's
# arm64) and 32-bit ARM (armhf) with Debian's cross compilers, and runs the whole suite under
# qemu-user (exactness only: never a speed figure). Run as root on a fresh machine it first adds
# the architectures and installs what is missing.
#
#   bash .ci/cross-lanes.sh              both lanes
#   bash .ci/cross-lanes.sh armhf        one (aarch64 or armhf)
#
# Each lane builds Release into build/cross-<lane> with every core it is given (taskset limits
# them), the install-and-consume tests included, and leaves out what the suite does not run: the
# benchmarks and the libFuzzer targets (the fuzz corpora are still replayed as tests). The Python
# tests are reported skipped (the build machine's interpreter cannot load the target's libvantor),
# as are kernel sets of another processor family (the x86 ones): configuring and CTest say so.
set -euo pipefail
cd "$(dirname "$0")/.."

log() { printf '\n==== %s\n' "$*"; }

lanes=("$@")
((${#lanes[@]})) || lanes=(aarch64 armhf)

# lane -> Debian architecture, GNU triple, the qemu-user binary
declare -A debian=([aarch64]=arm64 [armhf]=armhf)
declare -A triple=([aarch64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A qemu=([aarch64]=qemu-aarch64 [armhf]=qemu-arm)
for lane in "${lanes[@]}"; do
  [[ -n "${debian[$lane]:-}" ]] || { echo "unknown lane '$lane' (aarch64, armhf)" >&2; exit 2; }
done

# What each lane needs: the build machine's tools, the cross compiler, the emulator, and the
# target's development packages (which bring its C library and C++ runtime).
missing=()
foreign=()
for tool in cmake ninja-build; do
  dpkg -s "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
for lane in "${lanes[@]}"; do
  arch=${debian[$lane]}
  dpkg -s "g++-${triple[$lane]}" >/dev/null 2>&1 || missing+=("g++-${triple[$lane]}")
  command -v "${qemu[$lane]}" >/dev/null 2>&1 || missing+=(qemu-user)
  # libstdc++6: the target's C++ runtime, which qemu needs to run the build's own programs (the
  # manual page's writer among them); the -dev packages do not all bring it.
  for package in libstdc++6 libgtest-dev libpng-dev zlib1g-dev libjpeg-dev; do
    dpkg -s "$package:$arch" >/dev/null 2>&1 || missing+=("$package:$arch")
  done
  dpkg --print-foreign-architectures | grep -qx "$arch" || foreign+=("$arch")
done
if ((${#missing[@]})); then
  if ((EUID != 0)); then
    echo "missing: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  for arch in "${foreign[@]}"; do
    log "adding the architecture $arch"
    dpkg --add-architecture "$arch"
  done
  log "installing ${missing[*]}"
  apt-get update -q
  # A foreign architecture's C library must be the same version as the machine's own (Multi-Arch:
  # same): apt upgrades the machine's libc6 and its companions to match, which is expected here.
  apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}"
fi

jobs=$(nproc)
for lane in "${lanes[@]}"; do
  build="build/cross-$lane"
  started=$SECONDS
  log "$lane: configure (cmake/toolchains/${triple[$lane]}.cmake)"
  rm -rf "$build"
  mkdir -p build
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/${triple[$lane]}.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DVANTOR_WARNINGS_AS_ERRORS=ON -DVANTOR_BUILD_BENCHMARKS=OFF \
        -DVANTOR_BUILD_FUZZERS=OFF -DVANTOR_CONSUMER_TESTS=ON | tee "$build.configure.txt"
  log "$lane: build ($jobs jobs)"
  cmake --build "$build" -j "$jobs"
  built=$SECONDS
  log "$lane: the suite under ${qemu[$lane]}"
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 --no-tests=error
  # What configuring left out and CTest counted as skipped, with the reason each printed.
  log "$lane: skipped, and why"
  grep -h 'kernel set .* skipped' "$build.configure.txt" || true
  grep -h '^skipped: ' "$build/Testing/Temporary/LastTest.log" | sort | uniq -c || true
  rm -f "$build.configure.txt"
  log "$lane: passed; build $((built - started)) s, tests $((SECONDS - built)) s on $jobs cores"
done
