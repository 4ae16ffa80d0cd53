#!/usr/bin/env bash
# Builds every tree and runs every test: the portable logic natively under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer, the
# Windows programs under Wine (one private prefix, one persistent wineserver,
# one virtual display), and each fuzzer for a short fixed time. Prints one
# line per stage and per test program, the whole output of a failing test
# only, and ends with the total time, the log's path and "N passed, M failed"; everything the
# builds and CTest print goes to build/test-log.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${KX_BUILD:-$root/build}
fuzz_seconds=${KX_FUZZ_SECONDS:-20}

if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; fi

log="$out/test-log.txt"
mkdir -p "$out"
: > "$log"
started=$SECONDS
passed=0
failed=0

# The closing lines: the count and the total time, and where the log is.
finish() {
  echo "total time $((SECONDS - started)) s; full output in $log"
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}

# stage NAME COMMAND...: one line with its time; on failure the end of its
# output and the closing lines.
stage() {
  local name=$1 t=$SECONDS
  shift
  echo "== $name" >>"$log"
  if "$@" >>"$log" 2>&1; then
    echo "$name ($((SECONDS - t)) s)"
  else
    echo "$name: FAILED ($((SECONDS - t)) s); its output:"
    sed -n "/^== $name\$/,\$p" "$log" | tail -n 60
    failed=$((failed + 1))
    finish
    exit 1
  fi
}

# tests LABEL BUILD_DIR [ctest arguments...]: one line per test program.
tests() {
  local summary rc=0
  summary=$(python3 scripts/ctest_summary.py "$@" 2>&1) || rc=$?
  sed '/^counts: /d' <<<"$summary"
  read -r p f < <(sed -n 's/^counts: //p' <<<"$summary")
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-1}))
  if [ "$rc" != 0 ]; then finish; exit 1; fi
}

configure() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" && ninja -C "$dir"
}

source scripts/loopback-hosts.sh
stage "build native (ASan+UBSan)" configure "$out/native" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKX_SANITIZER=address
stage "build native (ThreadSanitizer)" configure "$out/tsan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKX_SANITIZER=thread
stage "build fuzzers" configure "$out/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKX_SANITIZER=address -DKX_FUZZ=ON
stage "build Windows" configure "$out/win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release "${kx_loopback_hosts[@]}"
echo "KestrilonSetup.exe: $(stat -c %s "$out/win/resources/KestrilonSetup.exe") bytes"

tests "native (ASan+UBSan)" "$log" "$out/native" -j2
tests "native (ThreadSanitizer)" "$log" "$out/tsan" -j2

source scripts/wine-env.sh
rm -rf "$out/wine"
trap kx_wine_stop EXIT
stage "Wine prefix" kx_wine_start "$out/wine" "${KX_DISPLAY:-95}"
tests "Windows (Wine)" "$log" "$out/win"

t=$SECONDS
echo "== fuzzers" >>"$log"
if scripts/run-fuzzers.sh "$out/fuzz" "$fuzz_seconds" >>"$log" 2>&1; then
  count=$(sed -n '/^== fuzzers$/,$p' "$log" | grep -c '^== fuzz_')
  echo "fuzzers: $count passed, 0 failed (${fuzz_seconds} s each, $((SECONDS - t)) s)"
  passed=$((passed + count))
else
  echo "fuzzers: FAILED; their output:"
  sed -n '/^== fuzzers$/,$p' "$log" | tail -n 80
  failed=$((failed + 1))
  finish
  exit 1
fi

finish
