#!/usr/bin/env bash
# Runs a Windows program under Wine for the `windows` preset's tests (the preset's emulator):
# no display, Wine's own messages off, and a private Wine prefix in build/windows/wine that
# is made on first use (HALV_WINEPREFIX moves it).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${HALV_WINEPREFIX:-$here/build/windows/wine}"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One boot at a time: tests started in parallel wait for the first to make the prefix.
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
  ) 9>"$WINEPREFIX.lock"
fi
# Wine's server and its services outlive the program that started them, and keep its
# standard handles: started here first, with none, they never hold a test's output open
# (ctest waits for those to close), nor the lock taken here (9>&-). The server stays a
# minute after the last program.
server=$(command -v wineserver || true)
[ -n "$server" ] || server=/usr/lib/wine/wineserver
(
  flock 9
  if "$server" -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine" "$@"
