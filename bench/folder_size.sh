#!/usr/bin/env bash
# Folder size of a tree of 100,000 files in 10,000 folders: ours against `du -s` on the same tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_folder_size"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate "$work/tree"
# The tree just written is flushed first, so that neither side is timed against its write-back.
sync -f "$work/tree"
compare folder_size 0.15 9 "'$bin' '$work/tree'" "du -s '$work/tree'"
