# Shared by the copy benchmarks: the data sets and a comparison with an untimed step before each run.
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bin="$QUENNEL_BENCH_BIN/bench_copy"

# make_data WORK: WORK/data/big (2 GiB) and WORK/data/tree (500 folders of 40 files of 4 KiB).
make_big() { head -c $((2 << 30)) /dev/urandom > "$1/big"; }
make_tree() { "$bin" make-tree "$1/tree" 500 40 4096; }

# compare_prepared NAME TARGET RUNS "PREPARE" "OURS" "PEER": like compare, with PREPARE run untimed
# before every run of either side (to remove the previous copy and flush the disk).
compare_prepared() {
  local name=$1 target=$2 runs=$3 prep=$4 ours=$5 peer=$6 i ours_t=() peer_t=()
  bash -c "$prep"; bash -c "$ours" >/dev/null
  bash -c "$prep"; bash -c "$peer" >/dev/null
  for ((i = 0; i < runs; i++)); do
    bash -c "$prep"; ours_t+=("$(time_ns bash -c "$ours")")
    bash -c "$prep"; peer_t+=("$(time_ns bash -c "$peer")")
  done
  bash -c "$prep"
  local mo mp
  mo=$(printf '%s\n' "${ours_t[@]}" | median)
  mp=$(printf '%s\n' "${peer_t[@]}" | median)
  awk -v n="$name" -v o="$mo" -v p="$mp" -v t="$target" 'BEGIN {
    printf "ours median %.1f ms, peer median %.1f ms\n", o / 1e6, p / 1e6;
    printf "%s: ratio %.2f (target ≤ %s)\n", n, o / p, t }'
}
