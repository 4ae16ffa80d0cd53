#!/usr/bin/env bash
# The program's main job: builds the setup stub and a sample Kestrilon
# package, and runs the stub under Wine as a user would, installing the
# package in local mode (the package beside the program). It prints the
# debug lines the stub writes, the message boxes it shows (answered with OK),
# its exit status, the product Windows Installer then reports installed, and
# the registry values the stub wrote.
#
#   scripts/run.sh [extra parameters...]
#
# The stub reads the product's shipped parameters (those embedded in
# KestrilonSetup.exe) from its command line, followed by
# "install=local product_install=Kestrilon.msi" and the extra parameters,
# which override earlier ones (e.g. ui=silent, edition=TRIAL, uninstall=no).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${KX_BUILD:-$root/build}

if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; fi
source scripts/loopback-hosts.sh
cmake -S "$root" -B "$out/win" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release "${kx_loopback_hosts[@]}" >/dev/null
ninja -C "$out/win" KestrilonSetup KestrilonSetupNoArgs kxrun >/dev/null
exe="$out/win/resources/KestrilonSetupNoArgs.exe"
echo "built $out/win/resources/KestrilonSetup.exe ($(stat -c %s "$out/win/resources/KestrilonSetup.exe") bytes)"

# The sample package: Kestrilon 5.0.0.1, built by wixl.
packages="$out/run-packages"
bash tests/packages/build_packages.sh "$packages" >/dev/null
run_folder="$out/run-folder"
case "$run_folder" in "$out"/run-folder) rm -rf "$run_folder" ;; esac
mkdir -p "$run_folder"
cp "$exe" "$run_folder/KestrilonSetup.exe"
cp "$packages/kx-5.0.0.1.msi" "$run_folder/Kestrilon.msi"
echo "sample package $run_folder/Kestrilon.msi (Kestrilon 5.0.0.1)"

# The shipped parameter text, as the build embeds it.
shipped=$(sed -n 's/^SETUPARGS 6 { L"\(.*\)\\0" }$/\1/p' "$out/win/resources/setupargs.rc" | sed 's/""/"/g')

source scripts/wine-env.sh
trap kx_wine_stop EXIT
kx_wine_start "$out/run-wine" "${KX_DISPLAY:-94}"
wine reg delete 'HKLM\Software\VARN\Kestrilon' /f >/dev/null 2>&1 || true
# A clean machine: no Kestrilon installed from an earlier run.
wine msiexec /x '{A831AFE1-49F6-42E0-8931-DFF934B5186E}' /qn >/dev/null 2>&1 || true

component='{C648330C-BC8E-4F4B-9674-D99F86556244}'
arguments="$shipped install=local product_install=Kestrilon.msi${*:+ $*}"
printf '%s\n' "$arguments" > "$out/run-arguments.txt"
echo "== running KestrilonSetup.exe $arguments"
(cd "$run_folder" && wine "$out/win/tests/harness/kxrun.exe" --close-boxes --timeout=300000 \
  --installed-product="$component" --arguments-file="$(winepath -w "$out/run-arguments.txt")" -- \
  "$(winepath -w "$run_folder/KestrilonSetup.exe")")
echo "== registry: HKLM\\Software\\VARN\\Kestrilon"
wine reg query 'HKLM\Software\VARN\Kestrilon' /s 2>/dev/null | tr -d '\r' | sed '/^$/d'
