# Helpers of the benchmark scripts: alternate runs of ours and the peer, medians, the ratio line.

# now_ns: the wall clock in nanoseconds, read by the shell itself (a `date` process would add its
# own start and end to every figure: several milliseconds on some machines).
now_ns() { local t=${EPOCHREALTIME/[.,]/}; echo "${t}000"; }

# time_ns CMD...: runs the command, prints its wall time in nanoseconds.
time_ns() {
  local t0 t1
  t0=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  t1=${EPOCHREALTIME/[.,]/}
  echo $(((t1 - t0) * 1000))
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# compare NAME TARGET RUNS "OUR COMMAND" "PEER COMMAND": runs both alternately RUNS times (after one
# warm-up each) and prints the medians and the ratio line.
compare() {
  local name=$1 target=$2 runs=$3 ours=$4 peer=$5 i ours_t=() peer_t=()
  bash -c "$ours" >/dev/null; bash -c "$peer" >/dev/null
  for ((i = 0; i < runs; i++)); do
    ours_t+=("$(time_ns bash -c "$ours")")
    peer_t+=("$(time_ns bash -c "$peer")")
  done
  local mo mp
  mo=$(printf '%s\n' "${ours_t[@]}" | median)
  mp=$(printf '%s\n' "${peer_t[@]}" | median)
  awk -v n="$name" -v o="$mo" -v p="$mp" -v t="$target" 'BEGIN {
    printf "ours median %.1f ms, peer median %.1f ms\n", o / 1e6, p / 1e6;
    printf "%s: ratio %.2f (target ≤ %s)\n", n, o / p, t }'
}
