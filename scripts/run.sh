#!/usr/bin/env bash
# The program's main job: builds KestrilonSetup.exe and runs it under Wine as
# a user would, printing the start-up sequence it walked (its debug lines,
# read as a debugger reads them) and the registry values it wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${KX_BUILD:-$root/build}

if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; fi
cmake -S "$root" -B "$out/win" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$out/win" KestrilonSetup kxrun >/dev/null
exe="$out/win/resources/KestrilonSetup.exe"
echo "built $exe ($(stat -c %s "$exe") bytes)"

source scripts/wine-env.sh
trap kx_wine_stop EXIT
kx_wine_start "$out/run-wine" "${KX_DISPLAY:-94}"
wine reg delete 'HKLM\Software\VARN\Kestrilon' /f >/dev/null 2>&1 || true

echo "== running KestrilonSetup.exe $*"
(cd "$out/run-wine" && wine "$out/win/tests/harness/kxrun.exe" --close-boxes --timeout=120000 -- "$exe" "$@")
echo "== registry: HKLM\\Software\\VARN\\Kestrilon"
wine reg query 'HKLM\Software\VARN\Kestrilon' 2>/dev/null | tr -d '\r' | sed '/^$/d'
