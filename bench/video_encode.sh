#!/usr/bin/env bash
# A 10 s 640x360 clip encoded through a video job against the same ffmpeg command line run
# directly (the program alternates them and prints the ratio line).
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x360:rate=30:duration=10 -f lavfi -i sine=frequency=440:duration=10 \
  -c:v libx264 -preset ultrafast -c:a aac "$work/clip.mp4"
"$QUENNEL_BENCH_BIN/bench_video_encode" "$work/clip.mp4" "$work/out" 7
