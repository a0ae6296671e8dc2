#!/usr/bin/env bash
# Memory of a loaded listing of 200,000 files: heap bytes per entry beyond the name itself,
# against a budget of 120 bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="$QUENNEL_BENCH_BIN/bench_pane_load"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate 200000 "$work/folder"
out=$("$bin" --memory "$work/folder")
echo "$out" | head -1
per_entry=$(echo "$out" | tail -1)
awk -v b="$per_entry" 'BEGIN { printf "listing_memory: ratio %.2f (target ≤ 1.0, i.e. %.0f of 120 bytes per entry)\n", b / 120, b }'
