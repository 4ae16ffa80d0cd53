#!/usr/bin/env bash
# Runs a Windows program under Wine in the test run's prefix (see scripts/wine-env.sh).
export WINEPREFIX="${WINEPREFIX:-${KX_WINEPREFIX:-$HOME/.wine-kestrilon}}"
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
