#!/usr/bin/env bash
# The disk-usage scan of a tree of 200,000 files in 20,000 folders (warm cache): ours against
# `gdu -n -p` (a parallel analyser), then against `du -s`; each pair run alternately.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_disk_usage_scan"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate "$work/tree"
if command -v gdu >/dev/null; then
  compare disk_usage_scan_gdu 1.0 9 "'$bin' '$work/tree'" "gdu -n -p '$work/tree'"
fi
compare disk_usage_scan 0.5 9 "'$bin' '$work/tree'" "du -s '$work/tree'"
