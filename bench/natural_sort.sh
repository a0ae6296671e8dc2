#!/usr/bin/env bash
# Natural-order sort of 1,000,000 generated file names: ours against sort -V on the same names.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_natural_sort"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate 1000000 "$work/names.txt"
compare natural_sort 0.3 5 "'$bin' '$work/names.txt' > '$work/ours.txt'" "sort -V '$work/names.txt' > '$work/peer.txt'"
