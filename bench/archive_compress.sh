#!/usr/bin/env bash
# Compressing 10,000 text files (200 MiB) to ZIP at level 6: ours against `zip -r -6 -q`.
# ARCHIVE_BENCH_FILES and ARCHIVE_BENCH_BYTES change the size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_archive"
files=${ARCHIVE_BENCH_FILES:-10000}
bytes=${ARCHIVE_BENCH_BYTES:-20971}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/archive_tree.py" "$work/tree" "$files" "$bytes"
compare archive_compress 1.0 3 \
  "rm -f '$work/ours.zip' && '$bin' zip '$work/ours.zip' '$work/tree'" \
  "rm -f '$work/peer.zip' && cd '$work' && zip -r -6 -q peer.zip tree"
