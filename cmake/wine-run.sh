#!/bin/sh
# Runs a Windows program under wine64 (ctest's emulator for the Windows builds).
# The prefix is the caller's WINEPREFIX (scripts/test makes one warm prefix per
# run); without one, a private prefix under TMPDIR is made on first use.
: "${WINEPREFIX:=${TMPDIR:-/tmp}/tarvex-wine-$(id -u)}"
export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
fi
exec /usr/lib/wine/wine64 "$@"
