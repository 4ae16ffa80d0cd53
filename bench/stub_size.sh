#!/usr/bin/env bash
# Prints the size of the setup stub and where its bytes come from, summed from
# the link map its build writes beside it (resources/KestrilonSetup.map).
#   bench/stub_size.sh [BUILD_DIR]     default build/win; builds the stub first
# Figures and their history: docs/benchmarks.md ("Size of the stub").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win}
if [ ! -f "$build/build.ninja" ]; then
  source "$root/scripts/loopback-hosts.sh"
  cmake -S "$root" -B "$build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release "${kx_loopback_hosts[@]}" >/dev/null
fi
ninja -C "$build" KestrilonSetup >/dev/null
exe="$build/resources/KestrilonSetup.exe"
echo "KestrilonSetup.exe: $(stat -c %s "$exe") bytes (limit $(sed -n 's/^KX_STUB_SIZE_LIMIT:STRING=//p' "$build/CMakeCache.txt"))"
echo "link map $build/resources/KestrilonSetup.map, kept input sections in bytes:"
python3 "$root/bench/link_map.py" "$build/resources/KestrilonSetup.map" --members 15
