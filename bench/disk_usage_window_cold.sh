#!/usr/bin/env bash
# Disk usage of the tree's drive (Ctrl+Shift+D) in the window with the tree on the disk, against
# `gdu -n -p` and `du -s`, on 4 processors (window_bench.py: the page cache dropped right before
# each press and each peer's run; as root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/window_bench.py" disk_usage_window_cold --cpus 4 --runs "${QUENNEL_BENCH_RUNS:-3}"
