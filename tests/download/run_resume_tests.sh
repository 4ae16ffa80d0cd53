#!/usr/bin/env bash
# Downloads that resume across runs, under Wine against nginx and the fault
# server: kxget --continue is killed mid-download (the process, not a stop)
# and run again; the second run must ask only for the missing ranges (read
# from the servers' logs, with If-Range) and end with a byte-identical file.
# Also: a file changed on the server in between, a corrupt state file and a
# server without validators each start over.
#
#   run_resume_tests.sh KXGET_EXE WORK_DIR
#
# Addresses: KX_DOWNLOAD_NET.(KX_RESUME_TEST_HOST, +1), default 127.0.0.50-51.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
kxget=$(realpath "$1")
work=$(realpath -m "$2")
case "$work" in */resume-work) ;; *) echo "WORK_DIR must end in /resume-work" >&2; exit 2 ;; esac
rm -rf "$work"
mkdir -p "$work/files" "$work/out" "$work/logs"
source "$root/tests/servers/servers.sh"
net=${KX_DOWNLOAD_NET:-127.0.0}
host=${KX_RESUME_TEST_HOST:-50}
fault_ip=$net.$host
nginx_ip=$net.$((host + 1))
trap 'kx_servers_stop; kx_test_wine_stop' EXIT

size=10000000
head -c $size /dev/urandom > "$work/files/f.bin"
nginx_port=$(kx_free_port $nginx_ip)
kx_nginx_start "$work/logs" "$work/files" $nginx_ip "$nginx_port"
kx_fault_start "$work/logs" fault "$work/files" $fault_ip
fault_port=$KX_PORT
kx_test_wine "$work/wine"
out_win=$(kx_winpath "$work/out")
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Bytes the state file records as written ("range A B" lines).
state_bytes() {
  awk '$1 == "range" { total += $3 - $2 } END { print total + 0 }' "$1" 2>/dev/null || echo 0
}

# Runs kxget on URL into out/NAME until its state file records at least
# MIN bytes, then kills the process outright.
run_and_kill() {
  local url=$1 name=$2 min=$3
  wine "$kxget" "$url" --out "$out_win\\$name" --continue > "$work/$name.first.txt" 2>&1 &
  local pid=$! i
  for i in $(seq 600); do
    [ "$(state_bytes "$work/out/$name.part.state")" -ge "$min" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  # Wine's loader becomes the Windows process under the same id: this ends
  # the program at once, with no chance to stop politely.
  kill -KILL $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
}

# Sum of body bytes a server sent for requests whose line holds tag, from line FROM on.
fault_bytes() {
  tail -n +"$2" "$work/logs/fault.log" | grep -F "query=$1" | sed -n 's/.* bytes=\([0-9]*\) .*/\1/p' | awk '{t += $1} END {print t + 0}'
}

# 1. Killed at about 80 %, resumed: only the missing ranges, with If-Range, byte-identical.
for server in fault nginx; do
  tag="resume-$server-$RANDOM"
  if [ $server = fault ]; then
    url="http://$fault_ip:$fault_port/f.bin?rate=2000000&$tag"
  else
    # nginx serves at full speed: a file large enough to be killed midway.
    head -c 100000000 /dev/urandom > "$work/files/$tag.bin"
    url="http://$nginx_ip:$nginx_port/$tag.bin"
  fi
  name=$tag.bin
  source_file=$work/files/f.bin; [ $server = nginx ] && source_file=$work/files/$tag.bin
  total=$(stat -c %s "$source_file")
  min=$((total * 8 / 10)); [ $server = nginx ] && min=1
  run_and_kill "$url" "$name" "$min"
  held=$(state_bytes "$work/out/$name.part.state")
  [ -f "$work/out/$name" ] && fail "$server: a file under the final name after the kill"
  [ -f "$work/out/$name.part" ] || fail "$server: no partial file after the kill"
  [ "$held" -gt 0 ] || { fail "$server: the state file records nothing ($(cat "$work/out/$name.part.state" 2>&1))"; continue; }
  from=$(( $(wc -l < "$work/logs/fault.log") + 1 ))
  nfrom=$(( $(wc -l < "$work/logs/nginx/access.log") + 1 ))
  wine "$kxget" "$url" --out "$out_win\\$name" --continue > "$work/$name.second.txt" 2>&1 || fail "$server: the resumed run failed"
  cmp -s "$work/out/$name" "$source_file" || fail "$server: the resumed file differs"
  [ -f "$work/out/$name.part" ] || [ -f "$work/out/$name.part.state" ] && fail "$server: partial or state file left"
  if [ $server = fault ]; then
    lines=$(tail -n +"$from" "$work/logs/fault.log" | grep -F "$tag")
  else
    lines=$(tail -n +"$nfrom" "$work/logs/nginx/access.log" | grep -F "$tag")
  fi
  echo "$lines" | grep -q 'range=-\|range=""' && fail "$server: a request without a range: $lines"
  echo "$lines" | grep -q 'if_range=-\|if_range=""' && fail "$server: a range without If-Range: $lines"
  echo "$lines" | grep -Eq 'status=200' && fail "$server: a whole-file answer: $lines"
  # No requested range may start inside what the state file held.
  fetched=$(echo "$lines" | sed -n 's/.*bytes=\([0-9]*\).*/\1/p' | awk '{t += $1} END {print t + 0}')
  echo "$server: held $held of $total bytes after the kill; the resumed run fetched $fetched bytes ($(( fetched * 100 / total ))% of the file)"
  [ "$fetched" -le $(( total - held + 2 * 2048000 )) ] || fail "$server: fetched more than the missing bytes and the probe"
  grep -q "resumed: $held bytes were there" "$work/$name.second.txt" || fail "$server: not resumed from the state: $(tail -3 "$work/$name.second.txt")"
  pass "$server: killed and resumed"
done

# 2. The file changed on the server in between: a 200 to If-Range, and the run starts over.
tag="changed-$RANDOM"
cp "$work/files/f.bin" "$work/files/$tag.bin"
url="http://$fault_ip:$fault_port/$tag.bin?rate=2000000"
run_and_kill "$url" "$tag.bin" 3000000
head -c $size /dev/urandom > "$work/files/$tag.bin"
touch -d '+1 hour' "$work/files/$tag.bin"
from=$(( $(wc -l < "$work/logs/fault.log") + 1 ))
wine "$kxget" "$url" --out "$out_win\\$tag.bin" --continue > "$work/$tag.second.txt" 2>&1 || fail "changed: the run failed"
cmp -s "$work/out/$tag.bin" "$work/files/$tag.bin" && pass "changed: started over, new file whole" || fail "changed: file differs from the new one"
tail -n +"$from" "$work/logs/fault.log" | grep -F "$tag" | grep -q "status=200" || fail "changed: no 200 answer to If-Range"
grep -q "starting over" "$work/$tag.second.txt" || fail "changed: no starting-over line"

# 3. A corrupt state file: starts over.
tag="corrupt-$RANDOM"
cp "$work/files/f.bin" "$work/files/$tag.bin"
url="http://$fault_ip:$fault_port/$tag.bin?rate=2000000"
run_and_kill "$url" "$tag.bin" 3000000
sed -i 's/^range \([0-9]*\) /range x\1 /' "$work/out/$tag.bin.part.state"
from=$(( $(wc -l < "$work/logs/fault.log") + 1 ))
wine "$kxget" "$url" --out "$out_win\\$tag.bin" --continue > "$work/$tag.second.txt" 2>&1 || fail "corrupt: the run failed"
cmp -s "$work/out/$tag.bin" "$work/files/f.bin" || fail "corrupt: file differs"
grep -q "does not parse: starting over" "$work/$tag.second.txt" || fail "corrupt: no starting-over line"
tail -n +"$from" "$work/logs/fault.log" | grep -F "$tag" | head -1 | grep -q "range=bytes=0-" && pass "corrupt: started over from 0" || fail "corrupt: did not start at 0"

# 4. No validator: nothing is kept, nothing resumed.
tag="novalidator-$RANDOM"
url="http://$fault_ip:$fault_port/f.bin?rate=2000000&no_validator=1&$tag"
wine "$kxget" "$url" --out "$out_win\\$tag.bin" --continue > "$work/$tag.first.txt" 2>&1 &
pid=$!
for i in $(seq 100); do [ -f "$work/out/$tag.bin.part" ] && break; sleep 0.1; done
sleep 2
[ -f "$work/out/$tag.bin.part.state" ] && fail "no validator: a state file was written"
kill -KILL $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
from=$(( $(wc -l < "$work/logs/fault.log") + 1 ))
wine "$kxget" "$url" --out "$out_win\\$tag.bin" --continue > "$work/$tag.second.txt" 2>&1 || fail "no validator: the run failed"
cmp -s "$work/out/$tag.bin" "$work/files/f.bin" || fail "no validator: file differs"
tail -n +"$from" "$work/logs/fault.log" | grep -F "$tag" | head -1 | grep -q "range=bytes=0-" && pass "no validator: started from 0" || fail "no validator: resumed without validator"

[ $failures = 0 ] && echo "all resume cases passed" || { echo "$failures failure(s)"; tail -5 "$work/logs/fault.log"; exit 1; }
