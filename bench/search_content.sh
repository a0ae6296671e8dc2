#!/usr/bin/env bash
# Content search for a literal word in 20,000 text files (1 GiB): ours against `grep -r -F -c` and,
# for the record, against `rg -F -c`, alternately on the same tree (in the page cache).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_search"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Outputs go to a file: grep stops at its first match when its output is /dev/null.
"$bin" --text "$work/tree"
ours=$("$bin" "$work/tree" --content lantern --case)
peer=$(grep -r -F -c lantern "$work/tree" | awk -F: '{s += $NF} END {print s}')
echo "hits: ours $ours, grep $peer"
if command -v rg >/dev/null; then
  compare search_content_vs_rg 1.0 5 "'$bin' '$work/tree' --content lantern --case > '$work/out'" "rg -F -c lantern '$work/tree' > '$work/out'" | sed 's/ (target.*//'
fi
compare search_content 1.0 7 "'$bin' '$work/tree' --content lantern --case > '$work/out'" "grep -r -F -c lantern '$work/tree' > '$work/out'"
