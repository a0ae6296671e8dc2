#!/usr/bin/env bash
# Thumbnails (256 px) of 200 JPEG photos of 12 megapixels: the thumbnail loader (its four workers and
# their decoder helpers) against `vipsthumbnail -s 256` run four at a time by `xargs -P4`, three runs each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_thumbnails"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate "$work/photos" 200
mkdir -p "$work/out"
compare thumbnails_parallel 0.8 3 "'$bin' '$work/photos'" \
  "cd '$work/photos' && ls *.jpg | xargs -P4 -n 50 vipsthumbnail -s 256 -o '$work/out/%s.jpg'"
