#!/usr/bin/env bash
# Name search (mask *.txt) in the window against `fd -u -g` and `find -iname`, on 2 then 4 processors
# (window_bench.py: the release program under Xvfb, timed from the press to the frame that shows the
# result; the peer right after on the same processors).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for cpus in 2 4; do python3 "$here/window_bench.py" search_names_window --cpus "$cpus" --runs "${QUENNEL_BENCH_RUNS:-3}"; done
