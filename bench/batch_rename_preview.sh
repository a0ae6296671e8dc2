#!/usr/bin/env bash
# The Batch rename preview of 10,000 files with a regular expression and numbering, recomputed in
# the frame of a change (headless): the program prints the ratio of that frame to 16 ms.
set -euo pipefail
"$QUENNEL_BENCH_BIN/bench_batch_rename_preview"
