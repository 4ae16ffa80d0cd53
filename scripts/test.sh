#!/usr/bin/env bash
# Builds every tree and runs every test: the portable logic natively under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer, the
# Windows programs under Wine (one private prefix, one persistent wineserver,
# one virtual display), and each fuzzer for a short fixed time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${KX_BUILD:-$root/build}
fuzz_seconds=${KX_FUZZ_SECONDS:-20}

if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; fi

configure() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  ninja -C "$dir" >/dev/null
}

echo "== build"
configure "$out/native" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKX_SANITIZER=address
configure "$out/tsan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKX_SANITIZER=thread
configure "$out/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKX_SANITIZER=address -DKX_FUZZ=ON
source scripts/loopback-hosts.sh
configure "$out/win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release "${kx_loopback_hosts[@]}"
echo "KestrilonSetup.exe: $(stat -c %s "$out/win/resources/KestrilonSetup.exe") bytes"

echo "== native tests (ASan+UBSan)"
ctest --test-dir "$out/native" --output-on-failure -j2
echo "== native tests (ThreadSanitizer)"
ctest --test-dir "$out/tsan" --output-on-failure -j2

echo "== Windows tests under Wine"
source scripts/wine-env.sh
rm -rf "$out/wine"
trap kx_wine_stop EXIT
kx_wine_start "$out/wine" "${KX_DISPLAY:-95}"
ctest --test-dir "$out/win" --output-on-failure

echo "== fuzzers (${fuzz_seconds}s each)"
scripts/run-fuzzers.sh "$out/fuzz" "$fuzz_seconds"

echo "== all tests passed"
