#!/usr/bin/env bash
# The frame time of the LargeIcons view with 10,000 ready thumbnails against 100 (headless frames of
# both panes). The program prints the ratio line.
set -euo pipefail
"$QUENNEL_BENCH_BIN/bench_thumbnail_frame"
