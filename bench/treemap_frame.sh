#!/usr/bin/env bash
# The frame time of the disk-usage window with a tree of 1,000,001 nodes against one of 100
# (headless frames). The program prints the ratio line.
set -euo pipefail
"$QUENNEL_BENCH_BIN/bench_treemap_frame"
