#!/usr/bin/env bash
# The linters over src/, tests/, bench/, tools/ and packaging/: clang-format (the repo's
# .clang-format) with --dry-run --Werror, the include rule the compiler cannot see (no "../"
# in an include: headers are named by their path under src/, so that the per-library
# include folders decide what a file may reach), then clang-tidy (.clang-tidy) on every
# source of the dev build's compile database.
#
#   scripts/lint.sh           all of it (clang-tidy needs `cmake --preset dev` first)
#   scripts/lint.sh --quick   clang-format and the include rule only (seconds; the test
#                             command runs these)
#
# Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0
[ "${1:-}" = "--quick" ] && quick=1

mapfile -t sources < <(find src tests bench tools packaging -name '*.cpp' -o -name '*.h' | sort)

echo "clang-format: ${#sources[@]} files"
clang-format-14 --dry-run --Werror "${sources[@]}"

echo "include rule"
if grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' "${sources[@]}"; then
  echo "lint: an include above names a header by a relative path; name it by its path under src/" >&2
  exit 1
fi

[ "$quick" -eq 1 ] && exit 0

if [ ! -f build/dev/compile_commands.json ]; then
  echo "lint: build/dev/compile_commands.json is missing: run 'cmake --preset dev' first" >&2
  exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
echo "clang-tidy: -j $jobs"
# Our sources only: the layer probes in the build tree fail to compile on purpose.
run-clang-tidy-14 -p build/dev -j "$jobs" -quiet "^${root}/(src|tests|bench|tools|packaging)/"
