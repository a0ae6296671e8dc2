#!/usr/bin/env bash
# Memory of the disk-usage tree of 1,001,001 nodes: resident bytes per node against a budget of
# 120, and the resident memory after three rescans against the first scan's (within 10 %).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="$QUENNEL_BENCH_BIN/bench_disk_usage_memory"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate "$work/tree"
out=$("$bin" "$work/tree")
echo "$out" | head -1
per_node=$(echo "$out" | tail -1)
echo "bytes per node: $per_node"
awk -v b="$per_node" 'BEGIN { printf "disk_usage_memory: ratio %.2f (target ≤ 1.0, i.e. %.0f of 120 bytes per node)\n", b / 120, b }'
