#!/usr/bin/env bash
# One lane of scripts/test.sh's Windows tests: a Wine prefix (copied from a
# booted one), its own wineserver and Xvfb display, and CTest on the tests
# the arguments select. Run it inside the lane's network namespace, if any:
# Wine's sockets belong to the wineserver, which starts here.
#   wine-lane.sh TEMPLATE_PREFIX DIR DISPLAY LABEL LOG BUILD_DIR [ctest arguments...]
# Prints scripts/ctest_summary.py's lines; exits 1 when a test failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
template=$1 dir=$2 display=$3 label=$4 log=$5 build=$6
shift 6
rm -rf "$dir"
mkdir -p "$dir"
cp -a "$template" "$dir/prefix"
source "$root/scripts/wine-env.sh"
trap kx_wine_stop EXIT
kx_wine_start "$dir" "$display" >/dev/null 2>&1
python3 "$root/scripts/ctest_summary.py" "$label" "$log" "$build" "$@"
