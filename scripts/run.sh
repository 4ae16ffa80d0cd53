#!/usr/bin/env bash
# The program's main job: builds the setup stub and a sample Kestrilon
# package, starts a local update service (the project's own, on
# 127.0.0.2:80, the host the build names) and nginx serving the package, and
# a local web site (127.0.0.10:80, the site root the build names) for the
# tracking page, and runs KestrilonSetup.exe under Wine as a user would: it
# reports its tracking point, asks the service, downloads the package with
# its accelerator under its progress dialog, and installs it. Prints the
# stub's debug lines, the message boxes it shows (answered with OK), its exit
# status, the product Windows Installer then reports installed, the requests
# the service and the site received and the registry values the stub wrote
# (the tracking mark among them).
# While the package downloads (about 3 MB, served paced per connection by the
# project's fault server, so the dialog stays up a few seconds) it saves a
# picture of the progress dialog, closes the dialog as a user would, saves a
# picture of the "Are you sure you want to cancel?" question and answers No,
# so the install goes on; it prints where the pictures are (build/run-pictures).
# Then it runs the stub a second time, which answers that the latest version
# is already installed, and exits with 0.
#
#   scripts/run.sh [arguments...]     arguments reach the stub's command line
#                                     (/info shows the embedded texts)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${KX_BUILD:-$root/build}

if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; fi
source scripts/loopback-hosts.sh
cmake -S "$root" -B "$out/win" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release "${kx_loopback_hosts[@]}" >/dev/null
ninja -C "$out/win" KestrilonSetup kxrun >/dev/null
exe="$out/win/resources/KestrilonSetup.exe"
echo "built $exe ($(stat -c %s "$exe") bytes)"

# The sample package, Kestrilon 5.0.0.1 of the install tests' packages, built
# by wixl with a 3 MB file in it, and where it is served.
packages="$out/run-packages"
mkdir -p "$packages"
source tests/packages/package_values.sh
kx_padded_package "$packages/Kestrilon.msi" 3000000
served="$out/run-served"
case "$served" in "$out"/run-served) rm -rf "$served" ;; esac
mkdir -p "$served"
cp "$packages/Kestrilon.msi" "$served/Kestrilon.msi"

source tests/servers/servers.sh
source scripts/wine-env.sh
logs="$out/run-logs"
mkdir -p "$logs"
stop_all() { kx_servers_stop; kx_wine_stop; }
trap stop_all EXIT
# 100 000 bytes a second per connection: five segments take about 6 s.
kx_fault_start "$logs" package "$served" 127.0.0.6 --rate 100000
package_port=$KX_PORT
echo "package server http://127.0.0.6:$package_port/Kestrilon.msi ($(stat -c %s "$served/Kestrilon.msi") bytes, paced)"
reply="version=5.0.0.1 product_install=http://127.0.0.6:$package_port/Kestrilon.msi"
kx_service_start "$logs" service 127.0.0.2 80 --body "$reply"
echo "update service http://127.0.0.2/Setup answers: $reply"
echo '[{"path": "/app/kx-stub.do", "body": "<html><body>Thank you</body></html>"}]' > "$logs/site-rules.json"
kx_service_start "$logs" site 127.0.0.10 80 --rules "$logs/site-rules.json"
echo "web site http://127.0.0.10 serves the tracking page /app/kx-stub.do"

kx_wine_start "$out/run-wine" "${KX_DISPLAY:-94}"
wine reg delete 'HKLM\Software\VARN\Kestrilon' /f >/dev/null 2>&1 || true
# A clean machine: no Kestrilon installed from an earlier run.
wine msiexec /x '{A831AFE1-49F6-42E0-8931-DFF934B5186E}' /qn >/dev/null 2>&1 || true

# The program as a user downloaded it: alone in a folder.
run_folder="$out/run-folder"
case "$run_folder" in "$out"/run-folder) rm -rf "$run_folder" ;; esac
mkdir -p "$run_folder"
cp "$exe" "$run_folder/KestrilonSetup.exe"

pictures="$out/run-pictures"
case "$pictures" in "$out"/run-pictures) rm -rf "$pictures" ;; esac
mkdir -p "$pictures"

echo "== running KestrilonSetup.exe $*"
(cd "$run_folder" && wine "$out/win/tests/harness/kxrun.exe" --close-boxes --timeout=300000 \
  --installed-product="$(kx_package_value kComponentCode)" --pictures="$(winepath -w "$pictures" | tr -d '\r')" -- \
  "$(winepath -w "$run_folder/KestrilonSetup.exe")" "$@") | tr -d '\r' | tee "$logs/first-run.txt"
for picture in "$pictures"/*.bmp; do
  [ -f "$picture" ] || continue
  python3 scripts/bmp_to_png.py "$picture" "${picture%.bmp}.png"
  rm -f "$picture"
  echo "saved ${picture%.bmp}.png"
done
for server in service site; do
  echo "== the $server received"
  python3 - "$logs/$server.log" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    entry = json.loads(line)
    print("%s %s (%s) -> %s" % (entry.get("method"), entry.get("path"),
                                entry.get("headers", {}).get("content-type", ""), entry.get("reply")))
    if entry.get("body"):
        print("  " + entry["body"])
PY
done
echo "== registry: HKLM\\Software\\VARN\\Kestrilon"
wine reg query 'HKLM\Software\VARN\Kestrilon' /s 2>/dev/null | tr -d '\r' | sed '/^$/d'

# Only when the first run installed it: a second run finds the latest version
# installed, says so in a box and ends with 0.
if [ $# -eq 0 ] && grep -q '^installed: .* version 5.0.0.1' "$logs/first-run.txt"; then
  echo "== running KestrilonSetup.exe a second time"
  (cd "$run_folder" && wine "$out/win/tests/harness/kxrun.exe" --close-boxes --timeout=300000 -- \
    "$(winepath -w "$run_folder/KestrilonSetup.exe")") | tr -d '\r' | grep -E '^(box|exit|timeout|exception):'
fi
