#!/usr/bin/env bash
# Download benchmark: kxget.exe (5 segments, under Wine) against aria2c -x5,
# axel -n 5 and curl (one connection), on one file served
#   - by the project's fault server, pacing every reply at a fixed rate from
#     its first byte (no burst) after a fixed delay, and
#   - by plain nginx on loopback, without limits;
# then kxget's peak memory for a large file from nginx. Prints figures; it
# asserts nothing about them (see docs/benchmarks.md).
#
#   bench/download_bench.sh [--build DIR] [--work DIR] [--size-mib N] [--rate-kib N]
#                           [--delay S] [--runs N] [--single-runs N] [--big-mib N]
#                           [--tools "kxget aria2c axel curl"]
#
# --build: Windows build tree holding kxget.exe (default build/win); --work:
# scratch folder (default /tmp/kx-bench); the Wine prefix is WINEPREFIX when
# a wineserver already serves it (KX_WINEPREFIX set), else WORK/wine.
# Addresses: the paced server listens on KX_DOWNLOAD_NET.N and nginx on
# KX_DOWNLOAD_NET.(N+1), N being KX_DOWNLOAD_TEST_HOST (default 127.0.0.40 and .41).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win
work=/tmp/kx-bench
size_mib=64
rate_kib=2048
delay=0.1
runs=5
single_runs=3
big_mib=1024
tools="kxget aria2c axel curl"
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --size-mib) size_mib=$2; shift 2 ;;
    --rate-kib) rate_kib=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --single-runs) single_runs=$2; shift 2 ;;
    --big-mib) big_mib=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
kxget=$(find "$build" -name kxget.exe -print -quit 2>/dev/null || true)
[ -n "$kxget" ] || [[ " $tools " != *" kxget "* ]] || { echo "kxget.exe not found under $build (build the Windows tree first)" >&2; exit 2; }
for tool in aria2c axel curl nginx python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 2; }
done

source "$root/tests/servers/servers.sh"
mkdir -p "$work/files" "$work/out" "$work/logs"
results=$work/results.tsv
: > "$results"
own_wine=0
cleanup() {
  kx_servers_stop
  [ "$own_wine" = 1 ] && kx_private_wine_stop
  rm -f "$work/out/"*
}
trap cleanup EXIT

# Source files of random bytes (kept between runs when their size is right).
make_file() {  # name, MiB
  local file=$work/files/$1
  if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != $(( $2 * 1048576 )) ]; then
    head -c $(( $2 * 1048576 )) /dev/urandom > "$file"
  fi
}
make_file bench.bin "$size_mib"
make_file big.bin "$big_mib"
head -c 1024 /dev/urandom > "$work/files/tiny.bin"
size=$(( size_mib * 1048576 ))
rate=$(( rate_kib * 1024 ))

net=${KX_DOWNLOAD_NET:-127.0.0}
host=${KX_DOWNLOAD_TEST_HOST:-40}
paced_ip=$net.$host
nginx_ip=$net.$((host + 1))
kx_fault_start "$work/logs" paced "$work/files" $paced_ip --rate "$rate" --delay "$delay"
paced_url=http://$paced_ip:$KX_PORT/bench.bin
nginx_port=$(kx_free_port $nginx_ip)
kx_nginx_start "$work/logs" "$work/files" $nginx_ip "$nginx_port"
nginx_url=http://$nginx_ip:$nginx_port

if [ -n "${KX_WINEPREFIX:-}" ] && [ -d "$KX_WINEPREFIX" ]; then
  export WINEPREFIX=$KX_WINEPREFIX
else
  kx_private_wine "$work/wine"
  own_wine=1
fi
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY
# kxget.exe's own folder on Wine's Z: drive.
out_win=$(winepath -w "$work/out" 2>/dev/null | tr -d '\r')

# CPU seconds (user+system) so far of the wineserver serving this prefix:
# Wine does part of every program's work there.
# Its working folder is .../server-DEVICE-INODE of the prefix, in hex.
wineserver_pid() {
  local name pid
  name=server-$(printf '%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  for pid in $(pgrep wineserver || true); do
    [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$name" ] && { echo "$pid"; return; }
  done
}
cpu_of() {  # pid -> seconds
  [ -n "$1" ] && [ -r "/proc/$1/stat" ] || { echo 0; return; }
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}

# One timed run: appends "server tool run seconds cpu maxrss_kib ok" to results.
run_tool() {  # server-label tool run url
  local label=$1 tool=$2 run=$3 url=$4 out=$work/out/$2.bin
  rm -f "$out" "$out.st" "$out.aria2"
  local cmd
  case $tool in
    kxget) cmd=(wine "$kxget" "$url" --out "$out_win\\$tool.bin" --segments 5) ;;
    kxget1) cmd=(wine "$kxget" "$url" --out "$out_win\\$tool.bin" --segments 1) ;;
    aria2c) cmd=(aria2c -x5 -s5 -k1M -q --file-allocation=none --allow-overwrite=true
                 --auto-file-renaming=false -d "$work/out" -o "$tool.bin" "$url") ;;
    axel) cmd=(axel -n 5 -q -o "$out" "$url") ;;
    curl) cmd=(curl -sS -o "$out" "$url") ;;
  esac
  local server_pid server_before=0 server_after=0
  if [[ $tool == kxget* ]]; then server_pid=$(wineserver_pid); server_before=$(cpu_of "$server_pid"); fi
  python3 "$root/bench/measure.py" "$work/logs/time.txt" "${cmd[@]}" >"$work/logs/$tool.out" 2>&1
  if [[ $tool == kxget* ]]; then server_after=$(cpu_of "$server_pid"); fi
  local ok=1
  cmp -s "$out" "$work/files/$(basename "${url%%\?*}")" || ok=0
  local wall tool_cpu rss code cpu
  read -r wall tool_cpu rss code < "$work/logs/time.txt"
  [ "$code" = 0 ] || ok=0
  cpu=$(awk -v t="$tool_cpu" -v a="$server_before" -v b="$server_after" 'BEGIN { print t + b - a }')
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$tool" "$run" "$wall" "$cpu" "$rss" "$ok" >> "$results"
  [ "$ok" = 1 ] || echo "  $tool run $run on $label: WRONG OR MISSING FILE (see $work/logs/$tool.out)" >&2
  rm -f "$out"
}

echo "== machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(wine --version)"
echo "== file: $size_mib MiB; paced server: $rate_kib KiB/s per connection, ${delay}s before each reply"
echo "== theoretical time with 5 connections: $(awk -v s="$size" -v r="$rate" 'BEGIN { printf "%.2f", s / (5 * r) }') s"
# One untimed kxget run starts Wine's helper processes for the prefix.
if [[ " $tools " == *" kxget "* ]]; then
  wine "$kxget" "$nginx_url/bench.bin" --out "$out_win\\warm.bin" --segments 5 >/dev/null 2>&1 || true
  rm -f "$work/out/warm.bin"
fi

for tool in $tools; do
  n=$runs; [ "$tool" = curl ] && n=$single_runs
  for run in $(seq "$n"); do
    echo "   paced: $tool run $run/$n" >&2
    run_tool paced "$tool" "$run" "$paced_url"
  done
done
# kxget with one segment shows what Wine itself costs per MiB.
nginx_tools=$tools
[[ " $tools " == *" kxget "* ]] && nginx_tools="kxget kxget1 ${tools/kxget/}"
for tool in $nginx_tools; do
  for run in $(seq "$runs"); do run_tool nginx "$tool" "$run" "$nginx_url/bench.bin"; done
done

# Peak memory: the Wine process running kxget (Wine's own footprint included),
# for a 1 KiB file (Wine's start-up alone) and for the large one.
if [[ " $tools " == *" kxget "* ]]; then
  run_tool mem-small kxget 1 "$nginx_url/tiny.bin"
  run_tool mem-big kxget 1 "$nginx_url/big.bin"
fi

python3 - "$results" "$size" "$rate" "$big_mib" "$size_mib" <<'EOF'
import statistics, sys
path, size, rate, big_mib, size_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
rows = [line.rstrip("\n").split("\t") for line in open(path) if line.strip()]
theory = size / (5 * rate)
TOOLS = ("kxget", "kxget1", "aria2c", "axel", "curl")
mib = size / 1048576
table = {}
for label, tool, run, wall, cpu, rss, ok in rows:
    table.setdefault((label, tool), []).append((float(wall), float(cpu), int(rss), ok == "1"))

def show(label, title, with_ratio):
    print("\n%s" % title)
    print("%-8s %5s %9s %8s %9s %12s %8s" % ("tool", "runs", "median s", "MiB/s", "x theory", "CPU ms/MiB", "correct"))
    for tool in TOOLS:
        got = table.get((label, tool))
        if not got:
            continue
        wall = statistics.median(g[0] for g in got)
        cpu = statistics.median(g[1] for g in got)
        good = sum(g[3] for g in got)
        ratio = "%9.3f" % (wall / theory) if with_ratio else "%9s" % "-"
        print("%-8s %5d %9.2f %8.2f %s %12.2f %5d/%d" % (tool, len(got), wall, mib / wall, ratio,
                                                       1000 * cpu / mib, good, len(got)))
    return {tool: statistics.median(g[0] for g in table[(label, tool)]) for tool in
            TOOLS if (label, tool) in table}, \
           {tool: statistics.median(g[1] for g in table[(label, tool)]) for tool in
            TOOLS if (label, tool) in table}

paced, _ = show("paced", "Paced server (%.0f KiB/s per connection, theoretical %.2f s):" % (rate / 1024, theory), True)
_, cpu = show("nginx", "Plain nginx on loopback (%s MiB, no limits):" % size_mib, False)
print("\nkxget1 is kxget with one segment. CPU counts the tool's process (user+system);")
print("for kxget also the wineserver's")
print("CPU during the run; Wine's other helper processes and the servers are excluded.")
if ("mem-big", "kxget") in table:
    small = table[("mem-small", "kxget")][0]
    big = table[("mem-big", "kxget")][0]
    print("\nkxget peak memory (RSS of the Wine process): %.1f MiB for 1 KiB, %.1f MiB for %s MiB (%s, %.2f s)" % (
        small[2] / 1024, big[2] / 1024, big_mib, "correct" if big[3] else "WRONG FILE", big[0]))
    print("Wine start-up and a 1 KiB download: %.0f ms CPU, %.2f s" % (1000 * small[1], small[0]))

print("\nGoals:")
if "kxget" in paced:
    print("  paced within 10%% of theoretical: %.3f x theory -> %s" % (
        paced["kxget"] / theory, "met" if paced["kxget"] <= 1.10 * theory else "MISSED"))
if "kxget" in paced and "curl" in paced:
    print("  >= 4.5x faster than one connection: %.2fx -> %s" % (
        paced["curl"] / paced["kxget"], "met" if paced["curl"] / paced["kxget"] >= 4.5 else "MISSED"))
if "kxget" in cpu and "aria2c" in cpu:
    print("  loopback CPU/MiB no worse than aria2c: %.2f vs %.2f ms/MiB -> %s" % (
        1000 * cpu["kxget"] / mib, 1000 * cpu["aria2c"] / mib, "met" if cpu["kxget"] <= cpu["aria2c"] else "MISSED"))
EOF
