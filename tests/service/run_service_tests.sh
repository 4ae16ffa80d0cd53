#!/usr/bin/env bash
# Runs the update-service client's Wine tests against real servers on
# loopback, which this script starts and stops: the project's update service
# on port 80 (and one on port 443 that only records the TLS handshake it
# gets), tinyproxy as a working system proxy, a port where nothing listens as
# a proxy that refuses, and an address where no service runs. The test
# program learns them from KX_* environment variables.
#
#   run_service_tests.sh TEST_EXE WORK_DIR [gtest arguments...]
#
# Wine: the prefix of the test run when a wineserver already serves it
# (KX_WINEPREFIX, as scripts/test.sh sets it), else a private one in WORK_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
test_exe=$(realpath "$1")
work=$(realpath -m "$2")
shift 2

rm -rf "$work/logs" "$work/scratch"
mkdir -p "$work/logs" "$work/scratch"
source "$root/tests/servers/servers.sh"

cleanup() {
  kx_servers_stop
  kx_test_wine_stop
  return 0
}
trap cleanup EXIT

# Replies by path prefix; every other ".../Setup" gets the default reply.
cat > "$work/logs/rules.json" <<'JSON'
[
  {"prefix": "/notfound/", "status": 404, "reason": "Nothing Here"},
  {"prefix": "/moved/", "status": 302, "reason": "Found Elsewhere"},
  {"prefix": "/big/", "body": "big=", "body_bytes": 5000},
  {"prefix": "/drop/", "drop": true},
  {"prefix": "/reset/", "reset": true},
  {"prefix": "/stall/", "stall": true}
]
JSON
kx_service_start "$work/logs" service 127.0.0.64 80 --rules "$work/logs/rules.json" \
  --body "version=5.0.0.1 product_install=http://127.0.0.64/pkg/kx.msi"
kx_service_start "$work/logs" service443 127.0.0.65 443
kx_tinyproxy_start "$work/logs" proxy 127.0.0.67 system
proxy_port=$KX_PORT
# Nothing listens here: a proxy that refuses, and a host with no service.
refusing_port=$(kx_free_port 127.0.0.66)

kx_test_wine "$work/wine"
# The system's proxy is what the tests set in the registry, nothing else.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY ftp_proxy

export KX_SERVICE_URL=http://127.0.0.64
export KX_SERVICE_LOG=$(kx_winpath "$work/logs/service.log")
export KX_SERVICE443_HOST=127.0.0.65
export KX_SERVICE443_LOG=$(kx_winpath "$work/logs/service443.log")
export KX_PROXY=127.0.0.67:$proxy_port
export KX_REFUSING_PROXY=127.0.0.66:$refusing_port
export KX_NO_SERVICE_URL=http://127.0.0.68

status=0
(cd "$work/scratch" && wine "$test_exe" "$@") || status=$?
if [ "$status" != 0 ]; then
  echo "--- update service log (last lines)"; tail -20 "$work/logs/service.log" || true
  echo "--- tinyproxy log (last lines)"; tail -20 "$work/logs/proxy.log" || true
fi
exit "$status"
