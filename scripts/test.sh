#!/usr/bin/env bash
# The test command: installs what is missing (Debian), checks the formatting and the include
# rule (scripts/lint.sh --quick; clang-tidy is scripts/lint.sh, too slow for every run),
# builds with warnings as errors, runs every test, then runs the core tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, last the install test (the package
# installed, used and purged; as root only, else it skips), and the Windows build's tests under
# Wine with the byte-for-byte comparison of both builds' files (scripts/test-windows.sh).
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/lint.sh --quick

jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs"

scripts/test-windows.sh
scripts/install-test.sh
