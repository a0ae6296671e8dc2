#!/usr/bin/env bash
# Compare of two trees of 1,000,000 files (Ctrl+Shift+S) in the window with both on the disk,
# against `rsync -n -a --delete`, on 4 processors (window_bench.py: the page cache dropped right
# before each press and each peer's run; as root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/window_bench.py" compare_window_cold --cpus 4 --runs "${QUENNEL_BENCH_RUNS:-3}"
