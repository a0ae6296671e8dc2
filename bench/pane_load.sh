#!/usr/bin/env bash
# Loading and sorting a folder of 200,000 files by Name: ours against `ls -l` (which also reads
# every item's data and sorts), warm cache, then cold cache (caches dropped before each run).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_pane_load"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate 200000 "$work/folder"
runs=7

drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }
if drop_caches 2>/dev/null; then
  ours_t=() peer_t=()
  for ((i = 0; i < runs; i++)); do
    drop_caches; ours_t+=("$(time_ns "$bin" "$work/folder")")
    drop_caches; peer_t+=("$(time_ns ls -l "$work/folder")")
  done
  mo=$(printf '%s\n' "${ours_t[@]}" | median)
  mp=$(printf '%s\n' "${peer_t[@]}" | median)
  awk -v o="$mo" -v p="$mp" 'BEGIN { printf "cold cache: ours median %.1f ms, ls -l median %.1f ms, ratio %.2f\n", o / 1e6, p / 1e6, o / p }'
else
  echo "cold cache: not measured (dropping the page cache is not permitted here)"
fi
echo "warm cache:"
compare pane_load 1.0 "$runs" "'$bin' '$work/folder'" "ls -l '$work/folder'"
