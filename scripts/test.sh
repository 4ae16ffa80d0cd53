#!/usr/bin/env bash
# Builds every tree and runs every test: the portable logic natively under
# AddressSanitizer+UndefinedBehaviorSanitizer (the tree that also builds the
# fuzzers) and under ThreadSanitizer, the Windows programs under Wine, and
# each fuzzer for a short fixed time. Prints one line per stage and per test
# program, the whole output of a failing test only, and ends with the total
# time, the log's path and "N passed, M failed"; everything the builds and
# CTest print goes to build/test-log.txt.
#
# The Windows tests run in parallel lanes, each with its own Wine prefix,
# wineserver and virtual display: the programs that install Windows
# Installer packages or read message boxes in one lane, the loopback-server
# suites of the downloader and the update-service requests in another, and
# the service end-to-end suite split into shards (GoogleTest's own
# sharding), each in a network namespace of its own, since every shard
# serves the same fixed loopback addresses. The native tests and the
# fuzzers run meanwhile at a lower priority: the Wine suites mostly wait on
# the program's own time limits.
#
#   KX_BUILD (build), KX_FUZZ_SECONDS (20), KX_DISPLAY (first display
#   number, 95; the lanes take the next ones), KX_E2E_SHARDS (4; 1 when not
#   root, which network namespaces need)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${KX_BUILD:-$root/build}
fuzz_seconds=${KX_FUZZ_SECONDS:-20}
display=${KX_DISPLAY:-95}
shards=${KX_E2E_SHARDS:-4}
if [ "$(id -u)" != 0 ]; then shards=1; fi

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

# summary LABEL LOG BUILD_DIR [ctest arguments...]: one line per test
# program, on stdout; the last line "counts: PASSED FAILED".
summary() {
  python3 scripts/ctest_summary.py "$@" 2>&1
}

# count SUMMARY_TEXT: prints it without its counts line and adds the counts.
count() {
  local p f
  sed '/^counts: /d' <<<"$1"
  read -r p f < <(sed -n 's/^counts: //p' <<<"$1")
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-1}))
}

configure() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" && ninja -C "$dir"
}

source scripts/loopback-hosts.sh
stage "build native (ASan+UBSan, fuzzers)" configure "$out/native" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKX_SANITIZER=address -DKX_FUZZ=ON
stage "build native (ThreadSanitizer)" configure "$out/tsan" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKX_SANITIZER=thread
stage "build Windows" configure "$out/win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release "${kx_loopback_hosts[@]}"
echo "KestrilonSetup.exe: $(stat -c %s "$out/win/resources/KestrilonSetup.exe") bytes"

# One Wine prefix booted once; each lane and shard starts from a copy.
source scripts/wine-env.sh
rm -rf "$out/wine" "$out/lanes"
mkdir -p "$out/lanes"
boot_prefix() {
  mkdir -p "$out/wine/template"
  WINEPREFIX="$out/wine/template/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    bash -c 'wineboot -i >/dev/null 2>&1 || true; wineserver -w; [ -f "$WINEPREFIX/system.reg" ]'
}
stage "Wine prefix" boot_prefix
# The Windows Installer packages the install tests use, built once by wixl.
count "$(summary "Windows (packages)" "$log" "$out/win" -R '^test_packages$')"
if [ "$failed" != 0 ]; then finish; exit 1; fi

namespaces=()
lane_pids=()
cleanup() {
  local pid ns
  for pid in "${lane_pids[@]}"; do kill -- "$pid" 2>/dev/null || true; done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
}
trap cleanup EXIT

# lane NAME DISPLAY NETNS ENVIRONMENT ctest-arguments...: the Windows tests
# that the arguments select, in the background (scripts/wine-lane.sh),
# inside the network namespace NETNS when one is given, with the variables
# ENVIRONMENT ("A=1 B=2") set; writes $out/lanes/NAME.summary and NAME.log.
lane() {
  local name=$1 number=$2 ns=$3 environment=$4 run=()
  shift 4
  if [ -n "$ns" ]; then run=(ip netns exec "$ns"); fi
  # shellcheck disable=SC2086 # the variables are split on purpose
  "${run[@]}" env $environment scripts/wine-lane.sh "$out/wine/template/prefix" "$out/wine/$name" "$number" \
    "Windows ($name)" "$out/lanes/$name.log" "$out/win" -FA kx_packages "$@" >"$out/lanes/$name.summary" 2>&1 &
  lane_pids+=($!)
}
t_wine=$SECONDS
# Every test the other lanes do not take runs in this one.
lane installs "$display" "" "" -E '^(test_packages|download_wine|service_wine|service_e2e_wine)$'
installs_pid=$!
lane servers $((display + 1)) "" "" -R '^(download_wine|service_wine)$'
# The service end-to-end shards serve the stub's fixed addresses: each in a
# network namespace of its own (root only), else one shard after the
# installs lane, whose runs must not meet those servers.
for ((i = 0; i < shards; i++)); do
  ns=""
  if [ "$(id -u)" = 0 ]; then
    ns="kx-e2e-$$-$i"
    ip netns add "$ns"
    namespaces+=("$ns")
    ip netns exec "$ns" ip link set lo up
  else
    wait "$installs_pid" || true
  fi
  lane "service-e2e-$((i + 1))-of-$shards" $((display + 2 + i)) "$ns" \
    "GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i" -R '^service_e2e_wine$'
done

# Meanwhile, at a lower priority: the native tests and the fuzzers (two at
# a time, each still for its fixed time).
native_text=$(nice -n 10 python3 scripts/ctest_summary.py "native (ASan+UBSan)" "$log" "$out/native" -j2 2>&1) || true
count "$native_text"
tsan_text=$(nice -n 10 python3 scripts/ctest_summary.py "native (ThreadSanitizer)" "$log" "$out/tsan" -j2 2>&1) || true
count "$tsan_text"
t=$SECONDS
echo "== fuzzers" >>"$log"
if nice -n 10 scripts/run-fuzzers.sh "$out/native" "$fuzz_seconds" 2 >>"$log" 2>&1; then
  fuzz_count=$(sed -n '/^== fuzzers$/,$p' "$log" | grep -c '^== fuzz_')
  echo "fuzzers: $fuzz_count passed, 0 failed (${fuzz_seconds} s each, two at a time, $((SECONDS - t)) s)"
  passed=$((passed + fuzz_count))
else
  echo "fuzzers: FAILED; their output:"
  sed -n '/^== fuzzers$/,$p' "$log" | tail -n 80
  failed=$((failed + 1))
fi

for pid in "${lane_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
lane_pids=()
for summary_file in "$out"/lanes/*.summary; do
  name=$(basename "$summary_file" .summary)
  cat "$out/lanes/$name.log" >>"$log" 2>/dev/null || true
  count "$(cat "$summary_file")"
done
echo "Windows tests (Wine, all lanes): $((SECONDS - t_wine)) s"
finish
