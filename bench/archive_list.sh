#!/usr/bin/env bash
# Opening and listing a ZIP of 100,000 entries: ours (the index a tab browses) against `unzip -l`.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_archive"
files=${ARCHIVE_BENCH_FILES:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/archive_tree.py" "$work/tree" "$files" 20
(cd "$work/tree" && zip -qr "$work/tree.zip" .)
compare archive_list 0.5 5 "'$bin' list '$work/tree.zip'" "unzip -l '$work/tree.zip'"
