#!/usr/bin/env bash
# Content search for a regular expression in 20,000 text files (1 GiB): ours against
# `grep -r -P -c`, alternately on the same tree (in the page cache).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_search"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Outputs go to a file: grep stops at its first match when its output is /dev/null.
"$bin" --text "$work/tree"
pattern='\b[A-Z][a-z]+ing\b'
ours=$("$bin" "$work/tree" --content "$pattern" --regex --case)
peer=$(grep -r -P -c "$pattern" "$work/tree" | awk -F: '{s += $NF} END {print s}')
echo "hits: ours $ours, grep $peer"
compare search_regex 1.0 7 "'$bin' '$work/tree' --content '$pattern' --regex --case > '$work/out'" "grep -r -P -c '$pattern' '$work/tree' > '$work/out'"
