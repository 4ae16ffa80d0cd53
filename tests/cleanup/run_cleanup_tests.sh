#!/usr/bin/env bash
# Runs the cleanup's Wine tests in a Wine prefix of their own, created here
# and removed at the end: in Windows XP mode the cleanup ends Wine's own
# helper programs in the system folder, so no other test may share the
# prefix or its wineserver. The display is the caller's (DISPLAY).
#
#   run_cleanup_tests.sh TEST_EXE WORK_DIR [gtest arguments...]
set -euo pipefail
test_exe=$(realpath "$1")
work=$(realpath -m "$2")
shift 2

prefix=$work/wine-prefix
# Only this script's own prefix is ever removed.
remove_prefix() {
  case "$prefix" in
    */tests/cleanup/work/wine-prefix) rm -rf -- "$prefix" ;;
    *) echo "not removing unexpected path $prefix" >&2 ;;
  esac
}
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  remove_prefix
}

mkdir -p "$work"
remove_prefix
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset KX_WINEPREFIX
trap stop_wine EXIT
wineboot -i >/dev/null 2>&1 || true
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "could not create the Wine prefix $WINEPREFIX" >&2; exit 1; }
wineserver -p >/dev/null 2>&1 </dev/null
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true

mkdir -p "$work/cwd"
cd "$work/cwd"
wine "$test_exe" "$@"
