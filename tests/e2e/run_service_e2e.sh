#!/usr/bin/env bash
# Runs the end-to-end tests of the download phase and of install tracking:
# the setup executable asks the project's update service on 127.0.0.2:80 (the
# host the test build names) and downloads the packages from nginx on
# 127.0.0.6; a second nginx serves the built-in package URL on 127.0.0.4:80
# (the download host the test build names) for the runs that fall back on it;
# a second instance of the update service is the test build's web site on
# 127.0.0.10:80, which receives the tracking page requests. The script starts
# and stops them all; the test program learns them from KX_* variables and
# changes the replies of the service and the site through their rules files.
#
#   run_service_e2e.sh TEST_EXE WORK_DIR PACKAGES_DIR [gtest arguments...]
# With GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX set, one shard of the suite
# runs, with its work under WORK_DIR-shardN; shards that run at once need a
# network namespace each (scripts/test.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
test_exe=$(realpath "$1")
work=$(realpath -m "$2")
# A shard of the suite (GoogleTest's GTEST_SHARD_INDEX, which the test
# program reads too) keeps its own servers' files.
work=$work${GTEST_SHARD_INDEX:+-shard$GTEST_SHARD_INDEX}
packages=$(realpath "$3")
shift 3

rm -rf "$work/logs" "$work/builtin" "$work/slow" "$work/crawl" "$work/resume"
mkdir -p "$work/logs"
source "$root/tests/servers/servers.sh"
stop_all() { kx_servers_stop; kx_test_wine_stop; }
trap stop_all EXIT

echo '[]' > "$work/logs/rules.json"
kx_service_start "$work/logs" service 127.0.0.2 80 --rules "$work/logs/rules.json" --body ""
echo '[]' > "$work/logs/site-rules.json"
kx_service_start "$work/logs" site 127.0.0.10 80 --rules "$work/logs/site-rules.json"
package_port=$(kx_free_port 127.0.0.6)
kx_nginx_start "$work/logs" "$packages" 127.0.0.6 "$package_port"
builtin=$work/builtin/binaries/kestrilon/auto_installer
mkdir -p "$builtin" "$work/logs/builtin"
cp "$packages/kx-5.0.0.1.msi" "$builtin/RURad5.ore"
kx_nginx_start "$work/logs/builtin" "$work/builtin" 127.0.0.4 80
# A file of 1 000 000 bytes at 300 000 bytes a second, so that a download
# lasts long enough to be watched.
mkdir -p "$work/slow"
head -c 1000000 /dev/urandom > "$work/slow/big.msi"
kx_fault_start "$work/logs" slow "$work/slow" 127.0.0.7 --rate 300000
slow_port=$KX_PORT
# Kestrilon 5.0.0.1 with 1.5 MB more in it, at 200 000 bytes a second: a
# download that lasts while a test presses keys in the progress dialog, and
# then installs.
source "$root/tests/packages/package_values.sh"
kx_padded_package "$work/crawl/kx-5.0.0.1.msi" 1500000
kx_fault_start "$work/logs" crawl "$work/crawl" 127.0.0.8 --rate 200000
crawl_port=$KX_PORT
# Paced at 200 000 bytes a second too, with ETag and Last-Modified: the tests
# of a setup killed mid-download place their packages under this root, each
# in a folder of its own, and read what the second run asked for in its log.
mkdir -p "$work/resume"
kx_fault_start "$work/logs" resume "$work/resume" 127.0.0.12 --rate 200000
resume_port=$KX_PORT

kx_test_wine "$work/wine"
export KX_SERVICE_RULES=$(kx_winpath "$work/logs/rules.json")
export KX_SERVICE_LOG=$(kx_winpath "$work/logs/service.log")
export KX_SITE_RULES=$(kx_winpath "$work/logs/site-rules.json")
export KX_SITE_LOG=$(kx_winpath "$work/logs/site.log")
export KX_PACKAGE_URL=http://127.0.0.6:$package_port
export KX_SLOW_FILE_URL=http://127.0.0.7:$slow_port/big.msi
export KX_CRAWL_PACKAGE_URL=http://127.0.0.8:$crawl_port/kx-5.0.0.1.msi
export KX_CRAWL_PACKAGE=$(kx_winpath "$work/crawl/kx-5.0.0.1.msi")
export KX_RESUME_URL=http://127.0.0.12:$resume_port
export KX_RESUME_ROOT=$(kx_winpath "$work/resume")
export KX_RESUME_LOG=$(kx_winpath "$work/logs/resume.log")
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY

status=0
wine "$test_exe" --gtest_filter='ServiceRun*' "$@" || status=$?
if [ "$status" != 0 ]; then
  echo "--- update service log (last lines)"; tail -5 "$work/logs/service.log" || true
fi
exit "$status"
