#!/usr/bin/env bash
# Installs the Debian packages the build, the package (scripts/package.sh) and its install
# test need, only when one is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libsqlite3-dev liblmdb-dev
  qt6-base-dev fonts-liberation2 xvfb xauth
  poppler-utils
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  dpkg-dev fakeroot file lintian desktop-file-utils mandoc man-db
  g++-mingw-w64-x86-64-posix wine64 googletest
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
