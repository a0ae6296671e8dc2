#!/usr/bin/env bash
# Extracting a ZIP (deflate) and a solid 7z of 10,000 text files (200 MiB): ours against
# `bsdtar -xf` on the same archives. ARCHIVE_BENCH_FILES and ARCHIVE_BENCH_BYTES change the size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_archive"
files=${ARCHIVE_BENCH_FILES:-10000}
bytes=${ARCHIVE_BENCH_BYTES:-20971}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/archive_tree.py" "$work/tree" "$files" "$bytes"
(cd "$work/tree" && zip -qr -6 "$work/tree.zip" . && 7zz a -bd -ms=on "$work/tree.7z" . >/dev/null)
for kind in zip 7z; do
  compare "archive_extract_$kind" 1.0 3 \
    "rm -rf '$work/ours' && '$bin' extract '$work/tree.$kind' '$work/ours'" \
    "rm -rf '$work/peer' && mkdir '$work/peer' && bsdtar -xf '$work/tree.$kind' -C '$work/peer'"
done
