#!/usr/bin/env bash
# The Windows build's part of the test command: builds the `windows` preset (mingw-w64),
# runs its tests under Wine, then compares the files the Linux and the Windows halvdb write
# (scripts/windows-compare.sh; needs the dev build's halvdb). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
scripts/windows-compare.sh
