#!/usr/bin/env bash
# The Compare / Sync engine (the App in headless frames, see search_engine_lib.sh) on two trees of
# 1,000,000 files in 1,000 folders, end to end through the App with its frame loop (from the request
# to the frame that shows the last row and the final counts), against `rsync -a -n --delete` between
# the same trees, alternately in the same run. Also the worst frame of the run over the worst of as
# many idle frames (target ≤ 2).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/search_engine_lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_compare_engine"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# $QUENNEL_BENCH_TREES when it names trees made by `bench_compare_engine --generate` (kept across
# runs), else made in $work.
if [[ -n ${QUENNEL_BENCH_TREES:-} && -d $QUENNEL_BENCH_TREES ]]; then
  trees=$QUENNEL_BENCH_TREES
else
  trees="$work/trees"
  "$bin" --generate "$trees"
fi
export XDG_CONFIG_HOME="$work/config" HOME="$work"
window_compare compare_engine 1.0 5 "'$bin' '$trees'" "rsync -a -n --delete '$trees/left/' '$trees/right/'"
