#!/usr/bin/env bash
# F5 copy of 100,000 small files in the window against `cp -r` (the file system synced after each,
# untimed), on 2 then 4 processors (window_bench.py: the release program under Xvfb, timed from the
# press to the frame that shows the result; the peer right after on the same processors).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for cpus in 2 4; do python3 "$here/window_bench.py" copy_tree_window --cpus "$cpus" --runs "${QUENNEL_BENCH_RUNS:-3}"; done
