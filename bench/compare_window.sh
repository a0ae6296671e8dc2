#!/usr/bin/env bash
# The Compare / Sync window on two trees of 1,000,000 files in 1,000 folders, end to end through
# the App with its frame loop (from the request to the frame that shows the last row and the final
# counts), against `rsync -a -n --delete` between the same trees, alternately in the same run. Also
# the worst frame of the run over the worst of as many idle frames (target ≤ 2).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_compare_window"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate "$work/trees"
export XDG_CONFIG_HOME="$work/config" HOME="$work"
runs=5
ours_t=() peer_t=() frame_r=()
"$bin" "$work/trees" >/dev/null 2>&1; rsync -a -n --delete "$work/trees/left/" "$work/trees/right/" >/dev/null
for ((i = 0; i < runs; i++)); do
  out=$("$bin" "$work/trees" 2>"$work/frames.txt"); ours_t+=("${out% *}"); frame_r+=("${out#* }")
  peer_t+=("$(time_ns rsync -a -n --delete "$work/trees/left/" "$work/trees/right/")")
done
mo=$(printf '%s\n' "${ours_t[@]}" | median)
mp=$(printf '%s\n' "${peer_t[@]}" | median)
mf=$(printf '%s\n' "${frame_r[@]}" | median)
head -1 "$work/frames.txt"
awk -v f="$mf" 'BEGIN { printf "worst frame of the run over the worst idle frame: median %.2f (target ≤ 2)\n", f }'
awk -v o="$mo" -v p="$mp" 'BEGIN {
  printf "ours median %.1f ms, rsync -a -n --delete median %.1f ms\n", o / 1e6, p / 1e6;
  printf "compare_window: ratio %.2f (target ≤ 1.0)\n", o / p }'
