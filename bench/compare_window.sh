#!/usr/bin/env bash
# Compare / Sync (Ctrl+Shift+S) of two trees of 1,000,000 files with realistic differences in the
# window against `rsync -n -a --delete`, on 2 then 4 processors (window_bench.py: the release
# program under Xvfb, timed from the press to the frame that shows the result; the peer right after
# on the same processors).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for cpus in 2 4; do python3 "$here/window_bench.py" compare_window --cpus "$cpus" --runs "${QUENNEL_BENCH_RUNS:-3}"; done
