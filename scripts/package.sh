#!/usr/bin/env bash
# Builds the Debian package from the checkout: the optimised programs (preset deb) with
# Debian's build flags (hardening), staged and packed by CPack, checked by lintian. The
# package is left in build/package/. Exits non-zero when the build fails or lintian finds an
# error or a warning.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
# CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS as Debian packages are built; CMake reads them at the
# first configure (hence --fresh), CPPFLAGS only through the compiler flags. No -g: the
# programs are stripped, and the build is quicker without it.
eval "$(DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

cmake --preset deb --fresh
# Only what the package holds (the programs, pages, icons, changelog), not the tools.
cmake --build --preset deb -j "$jobs" --target halvdb halvic halvupd Hvlink halv_man_pages halv_icons \
  halv_changelog

rm -rf build/package
(cd build/deb && cpack -G DEB -B "$PWD/../package")
rm -rf build/package/_CPack_Packages
deb=$(ls build/package/*.deb)
echo "package: $deb"

# lintian refuses to run as root without this; the package is only read.
lintian --fail-on error,warning --allow-root --info "$deb"
