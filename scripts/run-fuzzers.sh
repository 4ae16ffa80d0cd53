#!/usr/bin/env bash
# Runs every libFuzzer target of an already built fuzz tree (a native tree
# configured with -DKX_FUZZ=ON) for a fixed time, each on a scratch copy of
# its seed corpus (the checked-in seeds stay as they are), JOBS of them at
# once (default 1). Fails when a fuzzer reports a crash, a leak, a timeout or
# any other finding; the reproducer is kept and its path printed.
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS [JOBS]
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [JOBS]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
jobs=${3:-1}
# Every target with a seed corpus: a new fuzzer runs without a change here.
fuzzers=()
for corpus_dir in "$root"/tests/fuzz/corpus/fuzz_*/; do
  fuzzers+=("$(basename "$corpus_dir")")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kx-fuzz.XXXXXX")

# One fuzzer; its report goes to $work/NAME/report, and "failed" marks a
# finding.
run_one() {
  local name=$1
  local binary="$build/tests/fuzz/$name" corpus="$work/$name/corpus" artifacts="$work/$name/artifacts"
  mkdir -p "$corpus" "$artifacts"
  {
    echo "== $name (${seconds}s)"
    if [ ! -x "$binary" ]; then
      echo "$name: no binary at $binary (configure with -DKX_FUZZ=ON and build first)"
      touch "$work/$name/failed"
      return
    fi
    cp -r "$root/tests/fuzz/corpus/$name/." "$corpus/"
    if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" >"$work/$name/log" 2>&1 &&
        [ -z "$(ls -A "$artifacts")" ]; then
      grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$work/$name/log" || true
    else
      touch "$work/$name/failed"
      tail -n 60 "$work/$name/log"
      echo "$name: FAILED; reproducers in $artifacts, full log $work/$name/log"
    fi
  } >"$work/$name.report" 2>&1
}

for name in "${fuzzers[@]}"; do
  mkdir -p "$work/$name"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
done
wait

failed=0
for name in "${fuzzers[@]}"; do
  cat "$work/$name.report"
  if [ -e "$work/$name/failed" ]; then failed=1; fi
done
if [ "$failed" = 0 ]; then
  rm -rf "$work"
  echo "all fuzzers ran ${seconds}s without findings"
fi
exit "$failed"
