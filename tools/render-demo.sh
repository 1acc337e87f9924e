#!/usr/bin/env bash
# Builds the demo host and renders the default test card into render/ (or the folder given as
# --out); any other vantor-render options are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset demo >/dev/null
cmake --build --preset demo >/dev/null
exec build/demo/tools/vantor-render "$@"
