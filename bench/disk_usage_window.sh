#!/usr/bin/env bash
# Disk usage in the window, end to end through the App with its frames, on 1,000,000 files in
# 1,000 folders: against `du -s`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/search_window_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
window_tree
bin="$QUENNEL_BENCH_BIN/bench_disk_usage_window"
window_compare disk_usage_window 0.6 5 "'$bin' '$tree'" "du -s '$tree' > '$work/out'"
