#!/usr/bin/env bash
# Memory of a compare of two trees of 1,000,000 files as the Compare / Sync window's scan task runs
# it (both sides walked, the rows made), without the window: peak resident bytes per row against a
# budget of 150. The trees are $QUENNEL_BENCH_TREES when it names trees made by
# `bench_compare_engine --generate` (kept across runs), else made in a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="$QUENNEL_BENCH_BIN/bench_compare_memory"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${QUENNEL_BENCH_TREES:-} && -d $QUENNEL_BENCH_TREES ]]; then
  trees=$QUENNEL_BENCH_TREES
else
  trees="$work/trees"
  "$QUENNEL_BENCH_BIN/bench_compare_engine" --generate "$trees"
fi
out=$("$bin" "$trees")
echo "$out" | head -1
per_row=$(echo "$out" | tail -1 | awk '{print $1}')
awk -v b="$per_row" 'BEGIN { printf "compare_memory: ratio %.2f (target ≤ 1.0, i.e. %.0f of 150 bytes per row at the peak)\n", b / 150, b }'
