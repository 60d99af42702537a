#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, in a prefix of the build's own (made once; runs
# started together wait for it). LC_ALL=C.UTF-8: under the C locale wine cannot make files
# with Hebrew names.
set -euo pipefail
export WINEDEBUG=-all
export LC_ALL=C.UTF-8
export WINEPREFIX="${ZDR_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/zdrlab-windows/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
if [ ! -f "$WINEPREFIX/.ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
