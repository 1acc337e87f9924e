#!/usr/bin/env bash
# Builds the Debian packages from this tree (debian/) and checks them with lintian.
#
#   bash .ci/debian-packages.sh            native build: every package built and the suite run
#   bash .ci/debian-packages.sh -a arm64   cross build for another architecture (no tests)
#
# The tree is copied to build/debian/ARCH/vantorlibcpp-VERSION first (ARCH: native, or the one
# given), so that dpkg-buildpackage's results (.deb, .changes, .buildinfo) land in
# build/debian/ARCH/ and the source tree stays clean.
# DEB_BUILD_OPTIONS is passed on (parallel=N, nocheck).
set -euo pipefail
cd "$(dirname "$0")/.."

log() { printf '\n==== %s\n' "$*"; }

host_arch=""
if [[ ${1:-} == "-a" && -n ${2:-} ]]; then
  host_arch=$2
elif (($#)); then
  echo "usage: $0 [-a ARCH]" >&2
  exit 2
fi

export DEBIAN_FRONTEND=noninteractive
tools=(build-essential dpkg-dev debhelper lintian)
missing=()
for package in "${tools[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi
checkbuilddeps=(dpkg-checkbuilddeps)
builddep=(apt-get build-dep -y -q)
if [[ -n $host_arch ]]; then
  checkbuilddeps+=(-a "$host_arch")
  builddep+=(-a "$host_arch")
  dpkg --print-foreign-architectures | grep -qx "$host_arch" || dpkg --add-architecture "$host_arch"
fi
if ! "${checkbuilddeps[@]}" >/dev/null 2>&1; then
  log "installing the build dependencies (debian/control)"
  apt-get update -q
  "${builddep[@]}" ./
fi

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
stage=build/debian/${host_arch:-native}
tree=$stage/vantorlibcpp-$upstream
log "copying the tree to $tree"
rm -rf "$stage"
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard | tar -c --null -T - | tar -x -C "$tree"

arch_args=()
[[ -n $host_arch ]] && arch_args=(-a "$host_arch")
log "dpkg-buildpackage -b ${arch_args[*]}"
start=$SECONDS
(cd "$tree" && dpkg-buildpackage -b -us -uc "${arch_args[@]}")
log "packages built in $((SECONDS - start)) s"

changes=$(ls "$stage"/vantorlibcpp_"${version}"_*.changes)
log "lintian --pedantic $changes"
# The first upload of a package closes no bug: the one warning expected.
lintian --pedantic --display-info --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
  "$changes"
ls -l "$stage"/*.deb
log "Debian packages built and checked"
