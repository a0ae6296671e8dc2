#!/usr/bin/env bash
# Disk usage's engine: the App with its headless frames (see search_engine_lib.sh), on 1,000,000
# files in 1,000 folders: against `du -s`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/search_engine_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
window_tree
bin="$QUENNEL_BENCH_BIN/bench_disk_usage_engine"
window_compare disk_usage_engine 0.6 5 "'$bin' '$tree'" "du -s '$tree' > '$work/out'"
