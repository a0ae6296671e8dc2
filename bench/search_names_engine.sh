#!/usr/bin/env bash
# Name search's engine: the App with its headless frames (see search_engine_lib.sh), on 1,000,000
# files in 1,000 folders: the mask *.txt against `find -iname '*.txt'` (both ignore letter case).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/search_engine_lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_search_engine"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
window_tree
echo "hits: ours $("$bin" "$tree" --mask '*.txt' 2>/dev/null | cut -d' ' -f3), find $(find "$tree" -iname '*.txt' | wc -l)"
window_compare search_names_engine 0.6 5 "'$bin' '$tree' --mask '*.txt'" "find '$tree' -iname '*.txt' > '$work/out'"
