#!/usr/bin/env bash
# Content search's engine: the App with its headless frames (see search_engine_lib.sh), on 1,000,000
# small files in 1,000 folders (one in 20 holds the word): against `grep -r -F -l` and `rg -F -l`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/search_engine_lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_search_engine"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
window_tree
echo "hits: ours $("$bin" "$tree" --content lantern 2>/dev/null | cut -d' ' -f3), grep $(grep -r -F -l lantern "$tree" | wc -l)"
if command -v rg >/dev/null; then
  window_compare search_content_engine_rg 1.2 5 "'$bin' '$tree' --content lantern" "rg -F -l lantern '$tree' > '$work/out'"
fi
window_compare search_content_engine 0.4 5 "'$bin' '$tree' --content lantern" "grep -r -F -l lantern '$tree' > '$work/out'"
