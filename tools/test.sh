#!/usr/bin/env bash
# Builds everything and runs every test (the install-and-consume tests included), after making sure
# the Debian packages in tools/prerequisites.txt are installed: as root it installs what is missing;
# as anyone else it prints the one command that would, and stops before building.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t required < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' tools/prerequisites.txt)
missing=()
for package in "${required[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  if ((EUID != 0)); then
    printf 'tools/test.sh: these Debian packages are missing; install them first:\n' >&2
    printf '  sudo apt-get install %s\n' "${missing[*]}" >&2
    exit 1
  fi
  printf '==== installing %s\n' "${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

exec cmake --workflow --preset test
