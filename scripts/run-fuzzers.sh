#!/usr/bin/env bash
# Runs every libFuzzer target of an already built fuzz tree for a fixed time,
# each on a scratch copy of its seed corpus (the checked-in seeds stay as they
# are). Fails when a fuzzer reports a crash, a leak, a timeout or any other
# finding; the reproducer is kept and its path printed.
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
fuzzers=(fuzz_parse fuzz_embedded_config fuzz_version_resource fuzz_download_input
         fuzz_download_file_name fuzz_cleanup_paths fuzz_process_snapshot fuzz_service_exchange
         fuzz_tracking fuzz_resume_state)

work=$(mktemp -d "${TMPDIR:-/tmp}/kx-fuzz.XXXXXX")
failed=0
for name in "${fuzzers[@]}"; do
  binary="$build/tests/fuzz/$name"
  if [ ! -x "$binary" ]; then
    echo "$name: no binary at $binary (configure with -DKX_FUZZ=ON and build first)" >&2
    failed=1
    continue
  fi
  corpus="$work/$name/corpus"
  artifacts="$work/$name/artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp -r "$root/tests/fuzz/corpus/$name/." "$corpus/"
  echo "== $name (${seconds}s)"
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus" >"$work/$name/log" 2>&1 &&
      [ -z "$(ls -A "$artifacts")" ]; then
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$work/$name/log" || true
  else
    failed=1
    tail -n 60 "$work/$name/log" >&2
    echo "$name: FAILED; reproducers in $artifacts, full log $work/$name/log" >&2
  fi
done

if [ "$failed" = 0 ]; then
  rm -rf "$work"
  echo "all fuzzers ran ${seconds}s without findings"
fi
exit "$failed"
