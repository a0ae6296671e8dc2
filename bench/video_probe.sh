#!/usr/bin/env bash
# The analysis of 100 small videos: ours against `ffprobe -print_format json -show_streams
# -show_format` on each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_video_probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/clips"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 \
  -c:v mpeg4 -c:a aac "$work/clip.mp4"
for i in $(seq -w 1 100); do cp "$work/clip.mp4" "$work/clips/clip$i.mp4"; done
compare video_probe 1.05 7 "'$bin' '$work/clips'" \
  "for f in '$work/clips'/*; do ffprobe -v error -print_format json -show_streams -show_format \"\$f\" >/dev/null; done"
