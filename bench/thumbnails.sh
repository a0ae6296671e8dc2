#!/usr/bin/env bash
# Thumbnails (256 px) of 200 JPEG photos of 12 megapixels: the thumbnail loader with all its workers
# against `vipsthumbnail -s 256` over the same files in one process.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_thumbnails"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate "$work/photos" 200
mkdir -p "$work/out"
compare thumbnails 1.0 5 "'$bin' '$work/photos'" "vipsthumbnail -s 256 -o '$work/out/%s.jpg' '$work/photos'/*.jpg"
