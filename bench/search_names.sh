#!/usr/bin/env bash
# Name search with the mask *.txt over a tree of 500,000 entries: ours against `find -iname '*.txt'`,
# alternately on the same tree; both ignore letter case (the ".TXT" files are hits too).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_search"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Outputs go to a file: grep stops at its first match when its output is /dev/null.
"$bin" --names "$work/tree"
echo "hits: ours $("$bin" "$work/tree" --mask '*.txt'), find $(find "$work/tree" -iname '*.txt' | wc -l)"
compare search_names 1.0 9 "'$bin' '$work/tree' --mask '*.txt' > '$work/out'" "find '$work/tree' -iname '*.txt' > '$work/out'"
