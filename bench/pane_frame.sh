#!/usr/bin/env bash
# The frame time of a pane showing 200,000 entries against the same pane showing 100 (headless
# frames of both panes; details view, icon view, quick filter). The program prints the ratio line.
set -euo pipefail
"$QUENNEL_BENCH_BIN/bench_pane_frame"
