# The end-to-end window benchmarks: ours timed by the program from the request to the frame that
# shows the last result, the peer by its wall time, alternately, on the same tree.

# window_tree: the tree of 1,000 folders of 1,000 files, $QUENNEL_BENCH_TREE when it names one made
# by `bench_search_window --generate` (kept across runs), else made in $work.
window_tree() {
  if [[ -n ${QUENNEL_BENCH_TREE:-} && -d $QUENNEL_BENCH_TREE ]]; then
    tree=$QUENNEL_BENCH_TREE
  else
    tree="$work/tree"
    "$QUENNEL_BENCH_BIN/bench_search_window" --generate "$tree"
  fi
}

# window_compare NAME TARGET RUNS "OUR ARGUMENTS" "PEER COMMAND": prints the medians, the worst
# frame over the worst idle one, and the ratio line.
window_compare() {
  local name=$1 target=$2 runs=$3 ours=$4 peer=$5 i out ours_t=() peer_t=() frame_r=()
  bash -c "$ours" >/dev/null 2>&1; bash -c "$peer" >/dev/null
  for ((i = 0; i < runs; i++)); do
    out=$(bash -c "$ours" 2>"$work/frames.txt"); ours_t+=("${out%% *}"); out=${out#* }; frame_r+=("${out%% *}")
    peer_t+=("$(time_ns bash -c "$peer")")
  done
  local mo mp mf
  mo=$(printf '%s\n' "${ours_t[@]}" | median)
  mp=$(printf '%s\n' "${peer_t[@]}" | median)
  mf=$(printf '%s\n' "${frame_r[@]}" | median)
  head -1 "$work/frames.txt"
  awk -v n="$name" -v o="$mo" -v p="$mp" -v f="$mf" -v t="$target" 'BEGIN {
    printf "worst frame during the intake over the worst idle frame: median %.2f (target ≤ 2)\n", f;
    printf "ours median %.1f ms, peer median %.1f ms\n", o / 1e6, p / 1e6;
    printf "%s: ratio %.2f (target ≤ %s)\n", n, o / p, t }'
}
