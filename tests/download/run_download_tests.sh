#!/usr/bin/env bash
# Runs the downloader's Wine tests against real servers on loopback, which
# this script starts and stops: nginx (on port 80 and one other port), the
# project's fault server (two: one for faults, one as the proxy tests'
# origin), and two tinyproxy instances (a browser's proxy and
# the system's proxy). The test program learns the addresses from KX_*
# environment variables.
#
#   run_download_tests.sh TEST_EXE WORK_DIR [gtest arguments...]
#
# Wine: the prefix of the test run when a wineserver already serves it
# (KX_WINEPREFIX, as scripts/test.sh sets it), else a private one in WORK_DIR.
#
# Addresses: six consecutive loopback addresses KX_DOWNLOAD_NET.N to
# KX_DOWNLOAD_NET.(N+5), N being KX_DOWNLOAD_TEST_HOST (default 127.0.0.40 to
# 127.0.0.45), so that two runs on one machine can keep apart.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
test_exe=$(realpath "$1")
work=$(realpath -m "$2")
shift 2

rm -rf "$work/files" "$work/scratch" "$work/logs"
mkdir -p "$work/files" "$work/scratch" "$work/logs"
source "$root/tests/servers/servers.sh"
net=${KX_DOWNLOAD_NET:-127.0.0}
host=${KX_DOWNLOAD_TEST_HOST:-40}
fault_ip=$net.$host
nginx_ip=$net.$((host + 1))
browser_proxy_ip=$net.$((host + 2))
system_proxy_ip=$net.$((host + 3))
dead_ip=$net.$((host + 4))
origin_ip=$net.$((host + 5))

full_dir=$work/full
cleanup() {
  kx_servers_stop
  if mountpoint -q "$full_dir" 2>/dev/null; then umount "$full_dir" || true; fi
  kx_test_wine_stop
  return 0
}
trap cleanup EXIT

# Files of several sizes, random bytes; the tests compare SHA-256 digests.
for size in 0 1 1000 1024000 1500000 5000003 10000000; do
  head -c "$size" /dev/urandom > "$work/files/f$size.bin"
done
mkdir -p "$work/files/folder"
cp "$work/files/f1500000.bin" "$work/files/folder/setup.msi"

# A location that fills up: a 1 MiB tmpfs, where the system allows mounting.
mkdir -p "$full_dir"
if mountpoint -q "$full_dir" || mount -t tmpfs -o size=1m kx-full "$full_dir" 2>/dev/null; then
  export KX_FULL_DIR=$full_dir
fi

nginx_port=$(kx_free_port $nginx_ip)
kx_nginx_start "$work/logs" "$work/files" $nginx_ip 80 "$nginx_port"
kx_fault_start "$work/logs" fault "$work/files" $fault_ip --stall-limit 90
fault_port=$KX_PORT
# The proxy tests' origin keeps no connection open: Wine's WinINet pools
# idle connections per origin server, also for requests sent through a
# proxy, so one open connection would let a later request skip its proxy.
kx_fault_start "$work/logs" origin "$work/files" $origin_ip --close
origin_port=$KX_PORT
kx_tinyproxy_start "$work/logs" proxy-browser $browser_proxy_ip browser
browser_proxy_port=$KX_PORT
kx_tinyproxy_start "$work/logs" proxy-system $system_proxy_ip system
system_proxy_port=$KX_PORT
# A port where nothing listens: connections are refused.
dead_port=$(kx_free_port $dead_ip)

kx_test_wine "$work/wine"
# The system's proxy is what the tests set in the registry, nothing else.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY ftp_proxy

export KX_NGINX_URL=http://$nginx_ip:$nginx_port
export KX_NGINX80_URL=http://$nginx_ip
export KX_NGINX_LOG=$(kx_winpath "$work/logs/nginx/access.log")
export KX_FAULT_URL=http://$fault_ip:$fault_port
export KX_FAULT_LOG=$(kx_winpath "$work/logs/fault.log")
export KX_ORIGIN_URL=http://$origin_ip:$origin_port
export KX_ORIGIN_LOG=$(kx_winpath "$work/logs/origin.log")
export KX_DEAD_URL=http://$dead_ip:$dead_port
export KX_BROWSER_PROXY=$browser_proxy_ip:$browser_proxy_port
export KX_BROWSER_PROXY_LOG=$(kx_winpath "$work/logs/proxy-browser.log")
export KX_SYSTEM_PROXY=$system_proxy_ip:$system_proxy_port
export KX_SYSTEM_PROXY_LOG=$(kx_winpath "$work/logs/proxy-system.log")
export KX_FILES=$(kx_winpath "$work/files")
export KX_SCRATCH=$(kx_winpath "$work/scratch")
[ -n "${KX_FULL_DIR:-}" ] && export KX_FULL_DIR=$(kx_winpath "$KX_FULL_DIR")

status=0
(cd "$work/scratch" && wine "$test_exe" "$@") || status=$?
if [ "$status" != 0 ]; then
  echo "--- fault server log (last lines)"; tail -40 "$work/logs/fault.log" || true
  echo "--- nginx log (last lines)"; tail -20 "$work/logs/nginx/access.log" || true
fi
exit "$status"
