#!/usr/bin/env bash
# What the setup log costs: times whole runs of the stub under Wine, with and
# without its log file, against a local update service (127.0.0.2:80, the
# host the test build names) and nginx serving the package on 127.0.0.6.
#
#   start-up:  the service offers a package of 1 KiB, which downloads at
#              once and is no installer package: the run ends (Windows
#              Installer's 1627, which Wine hands on as 91) after start-up,
#              the service exchange and a download of nothing to speak of;
#   download:  the same with a package of --size-mib MiB; the download
#              phase is this run's time less the start-up run's.
#
# Runs alternate between the two settings, --runs of each per scenario
# (after one warm-up run each). Without the log is the shipped program with
# a folder standing where its log file would be, so that it cannot open any
# log (every debug line still goes through the log's code, which finds no
# file open): the program itself is the same in both settings. Prints the
# median, the lowest and the highest wall time of each, the difference of
# the medians, and how many lines and bytes a run adds to the log. Then
# tools/kxlogbench.exe (three times) times the log's own steps inside one
# process, far below what whole runs can resolve: opening the log, a line
# written, a line with no log open, and the trim of a log past 1 MiB.
# Asserts nothing.
#
#   bench/log_bench.sh [--build build/win] [--runs 15] [--size-mib 64] [--work /tmp/kx-log-bench]
#
# It opens ports on 127.0.0.2:80 and 127.0.0.6: run it in a network
# namespace of its own when others use those addresses. KX_DISPLAY (default
# 86) is the virtual display it starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win
runs=15
size_mib=64
work=/tmp/kx-log-bench
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(realpath "$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --size-mib) size_mib=$2; shift 2 ;;
    --work) work=$(realpath -m "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
stub=$build/resources/KestrilonSetupNoArgs.exe
logbench=$build/tools/kxlogbench.exe
[ -f "$stub" ] && [ -f "$logbench" ] || { echo "no $stub or $logbench: build the Windows tree first" >&2; exit 2; }
case "$work" in /|"$HOME"|"$root") echo "refusing work folder $work" >&2; exit 2 ;; esac
rm -rf "$work"
mkdir -p "$work/served" "$work/logs" "$work/run"
cp "$stub" "$work/run/KestrilonSetupNoArgs.exe"
head -c 1024 /dev/urandom > "$work/served/tiny.msi"
head -c $((size_mib * 1048576)) /dev/urandom > "$work/served/big.msi"

source "$root/tests/servers/servers.sh"
source "$root/scripts/wine-env.sh"
stop_all() { kx_servers_stop; kx_wine_stop; }
trap stop_all EXIT
port=$(kx_free_port 127.0.0.6)
kx_nginx_start "$work/logs" "$work/served" 127.0.0.6 "$port"
echo '[]' > "$work/logs/rules.json"
kx_service_start "$work/logs" service 127.0.0.2 80 --rules "$work/logs/rules.json"
kx_wine_start "$work/wine" "${KX_DISPLAY:-86}"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY

temp=$(winepath -u "$(wine cmd /c echo '%TEMP%' 2>/dev/null | tr -d '\r')" 2>/dev/null)
[ -d "$temp" ] || { echo "cannot find Wine's temporary folder ($temp)" >&2; exit 1; }
log=$temp/KestrilonSetup.log
exe=$(winepath -w "$work/run/KestrilonSetupNoArgs.exe")

# setting: with | without
set_log() {
  rm -rf "$log"
  if [ "$1" = without ]; then mkdir "$log"; fi
}
offer() {
  echo "[{\"prefix\": \"/\", \"body\": \"version=5.0.0.1 product_install=http://127.0.0.6:$port/$1\"}]" \
    > "$work/logs/rules.json"
}
# One run; its wall time goes to the list of its scenario and setting.
one_run() {
  local scenario=$1 setting=$2 record=${3:-yes}
  (cd "$work/run" && python3 "$root/bench/measure.py" "$work/time.txt" wine "$exe" home=127.0.0.2 ui=silent \
     >/dev/null 2>&1) || true
  read -r wall _ _ code < "$work/time.txt"
  echo "$scenario $setting $code" >> "$work/codes.txt"
  if [ "$record" = yes ]; then echo "$wall" >> "$work/$scenario-$setting.txt"; fi
}

for scenario in startup download; do
  [ $scenario = startup ] && offer tiny.msi || offer big.msi
  for setting in with without; do set_log $setting; one_run $scenario $setting no; done
  for i in $(seq "$runs"); do
    for setting in with without; do
      set_log $setting
      one_run $scenario $setting
    done
  done
done

# What one run writes to the log.
set_log with
offer big.msi
one_run download with no
lines=$(wc -l < "$log")
bytes=$(stat -c %s "$log")

echo "exit statuses (scenario, setting, status, runs):"
sort "$work/codes.txt" | uniq -c | awk '{print "  " $2, $3, $4, $1}'
python3 - "$work" "$runs" "$size_mib" "$lines" "$bytes" <<'EOF'
import statistics, sys
work, runs, size, lines, bytes_ = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
def times(name):
    return [float(x) for x in open("%s/%s.txt" % (work, name))]
print("%s runs of each, alternating; wall seconds of whole runs (median, lowest, highest)" % runs)
print("| scenario | with the log | without | median difference |")
print("|---|---|---|---|")
medians = {}
for scenario in ("startup", "download"):
    row = []
    for setting in ("with", "without"):
        t = times("%s-%s" % (scenario, setting))
        medians[scenario, setting] = statistics.median(t)
        row.append("%.3f (%.3f-%.3f)" % (statistics.median(t), min(t), max(t)))
    diff = medians[scenario, "with"] - medians[scenario, "without"]
    label = "start-up" if scenario == "startup" else "start-up + download of %s MiB" % size
    print("| %s | %s | %s | %+.3f |" % (label, row[0], row[1], diff))
for setting in ("with", "without"):
    phase = medians["download", setting] - medians["startup", setting]
    print("download phase %s the log: %.3f s" % (setting, phase))
print("one run of the download scenario writes %s lines, %s bytes to the log" % (lines, bytes_))
EOF
echo "inside one process (microseconds; kxlogbench, three runs):"
mkdir -p "$work/logbench"
for i in 1 2 3; do
  wine "$logbench" "$(winepath -w "$work/logbench")" | tr -d '\r' | sed 's/^/  /'
done
