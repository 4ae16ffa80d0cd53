# Sourced by the test scripts: one private Wine prefix and one persistent
# wineserver per test run, and a virtual display for the windows of the
# program under test.
#   kx_wine_start DIR [DISPLAY_NUMBER]   create DIR/prefix, start wineserver -p and Xvfb
#   kx_wine_stop                          stop both
kx_wine_start() {
  local dir=$1 display=${2:-97}
  mkdir -p "$dir"
  export WINEPREFIX="$dir/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export KX_WINEPREFIX="$WINEPREFIX"
  if [ -z "${KX_NO_XVFB:-}" ]; then
    export DISPLAY=":$display"
    Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    KX_XVFB_PID=$!
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "could not create the Wine prefix $WINEPREFIX" >&2; return 1; }
  fi
  wineserver -p >/dev/null 2>&1 </dev/null
  # Xvfb has no window manager: let Wine manage its own windows, or closing
  # each message box waits for a manager that never answers.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  # A program that crashes under test prints its backtrace and ends, instead
  # of waiting on the crash dialog until the test's time-out.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
}

kx_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${KX_XVFB_PID:-}" ]; then kill "$KX_XVFB_PID" 2>/dev/null || true; wait "$KX_XVFB_PID" 2>/dev/null || true; fi
}
