#!/usr/bin/env bash
# Loading and sorting a folder of 200,000 files by Name: ours (from the navigation until the sorted
# listing is in the tab, on the background listing path, while both panes are drawn frame after
# frame) against `ls -l` (which also reads every item's data and sorts), warm cache, then cold cache
# when the page cache may be dropped. Also the worst frame time during the load over the worst of as
# many idle frames drawn at the same pace (target ≤ 2).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_pane_load"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate 200000 "$work/folder"
runs=7

# ours_run: the load time in ns, and the worst frame of the load over the worst idle one, from the program.
ours_run() { "$bin" "$work/folder" 2>"$work/frames.txt"; }

measure() {  # measure DROP: alternate runs, the page cache dropped before each when DROP is 1
  local drop=$1 i out ours_t=() peer_t=() frame_r=()
  ours_run >/dev/null; ls -l "$work/folder" >/dev/null
  for ((i = 0; i < runs; i++)); do
    [ "$drop" = 1 ] && drop_caches
    out=$(ours_run); ours_t+=("${out% *}"); frame_r+=("${out#* }")
    [ "$drop" = 1 ] && drop_caches
    peer_t+=("$(time_ns ls -l "$work/folder")")
  done
  mo=$(printf '%s\n' "${ours_t[@]}" | median)
  mp=$(printf '%s\n' "${peer_t[@]}" | median)
  mf=$(printf '%s\n' "${frame_r[@]}" | median)
}

drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }
if drop_caches 2>/dev/null; then
  measure 1
  awk -v o="$mo" -v p="$mp" 'BEGIN { printf "cold cache: ours median %.1f ms, ls -l median %.1f ms, ratio %.2f\n", o / 1e6, p / 1e6, o / p }'
else
  echo "cold cache: not measured (dropping the page cache is not permitted here)"
fi
measure 0
head -1 "$work/frames.txt"
awk -v f="$mf" 'BEGIN { printf "worst frame during the load over the worst idle frame: median %.2f (target ≤ 2)\n", f }'
awk -v o="$mo" -v p="$mp" 'BEGIN {
  printf "warm cache: ours median %.1f ms, ls -l median %.1f ms\n", o / 1e6, p / 1e6;
  printf "pane_load: ratio %.2f (target ≤ 0.2)\n", o / p }'
