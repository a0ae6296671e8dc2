# The engine benchmarks of the tools: the App and its frame loop in headless frames (no pixels
# drawn, frames paced at 1 ms, only the tool's window), ours timed by the program from the request
# to the frame that shows the last result, the peer by its wall time, alternately, on the same tree.
# The figures of the window as the user sees it are window_bench.py's (the *_window benchmarks).

# window_tree: the tree of 1,000 folders of 1,000 files, $QUENNEL_BENCH_TREE when it names one made
# by `bench_search_engine --generate` (kept across runs), else made in $work.
window_tree() {
  if [[ -n ${QUENNEL_BENCH_TREE:-} && -d $QUENNEL_BENCH_TREE ]]; then
    tree=$QUENNEL_BENCH_TREE
  else
    tree="$work/tree"
    "$QUENNEL_BENCH_BIN/bench_search_engine" --generate "$tree"
  fi
}

# spread: "min A, max B" of the numbers on stdin.
spread() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "min %s, max %s", lo, hi}'; }

# window_compare NAME TARGET RUNS "OUR ARGUMENTS" "PEER COMMAND": prints the frame figures of the
# last run, the medians and spreads, the worst frame during the intake over the worst of as many
# idle frames after it, and the ratio line.
window_compare() {
  local name=$1 target=$2 runs=$3 ours=$4 peer=$5 i out ours_t=() peer_t=() frame_r=()
  bash -c "$ours" >/dev/null 2>&1; bash -c "$peer" >/dev/null
  for ((i = 0; i < runs; i++)); do
    out=$(bash -c "$ours" 2>"$work/frames.txt"); ours_t+=("${out%% *}"); out=${out#* }; frame_r+=("${out%% *}")
    peer_t+=("$(time_ns bash -c "$peer")")
  done
  local mo mp mf so sp sf
  mo=$(printf '%s\n' "${ours_t[@]}" | median)
  mp=$(printf '%s\n' "${peer_t[@]}" | median)
  mf=$(printf '%s\n' "${frame_r[@]}" | median)
  so=$(printf '%s\n' "${ours_t[@]}" | awk '{print $1 / 1e6}' | spread)
  sp=$(printf '%s\n' "${peer_t[@]}" | awk '{print $1 / 1e6}' | spread)
  sf=$(printf '%s\n' "${frame_r[@]}" | spread)
  cat "$work/frames.txt"
  awk -v n="$name" -v o="$mo" -v p="$mp" -v f="$mf" -v t="$target" -v so="$so" -v sp="$sp" -v sf="$sf" 'BEGIN {
    printf "worst frame during the intake over the worst idle frame: median %.2f (%s) (target ≤ 2)\n", f, sf;
    printf "ours median %.1f ms (%s), peer median %.1f ms (%s)\n", o / 1e6, so, p / 1e6, sp;
    printf "%s: ratio %.2f (target ≤ %s)\n", n, o / p, t }'
}
