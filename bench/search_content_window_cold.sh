#!/usr/bin/env bash
# Content search ("lantern" in every file) in the window with the tree on the disk, against
# `rg -F -l` and `grep -r -F -l`, on 4 processors (window_bench.py: the page cache dropped right
# before each press and each peer's run; as root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/window_bench.py" search_content_window_cold --cpus 4 --runs "${QUENNEL_BENCH_RUNS:-3}"
