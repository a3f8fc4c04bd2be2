#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from a copy of its seed corpus
# and regression inputs, so nothing it finds lands in the repository. A failing
# input is printed in base64: once its fault is fixed, keep it in
# fuzz/regressions/<target>/.
# Usage: fuzz/run_bounded.sh FUZZER SECONDS SEED_FOLDER...
set -euo pipefail
fuzzer="$1"
seconds="$2"
shift 2
work="$(mktemp -d "${TMPDIR:-/tmp}/quillant-fuzz-run-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/found" "$work/scratch"
for seeds in "$@"; do
  if [[ -d "$seeds" ]]; then
    find "$seeds" -maxdepth 1 -type f -exec cp {} "$work/corpus/" \;
  fi
done
echo "fuzzing $(basename "$fuzzer") for ${seconds}s from $(ls "$work/corpus" | wc -l) seeds"
status=0
QUILLANT_FUZZ_SCRATCH="$work/scratch" "$fuzzer" -max_total_time="$seconds" -timeout=30 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/found/" "$work/corpus" \
  >"$work/log" 2>&1 || status=$?
if ((status != 0)); then
  tail -n 60 "$work/log"
  for input in "$work/found"/*; do
    [[ -e "$input" ]] || continue
    echo "failing input $(basename "$input"), base64: $(base64 -w0 "$input")"
  done
  exit "$status"
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log" || true
