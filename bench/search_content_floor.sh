#!/usr/bin/env bash
# The content search's system calls alone (bench_search --floor: openat, pread and close per file,
# one worker per processor) on the tree of the window benchmark, against `grep -r -F -l`, on 2 then
# 4 processors: as threads of one process, as the search runs, and as processes, which share no
# descriptor table (each open, read and close of a thread pays for the shared one). For
# information: the lowest time the search's reading can take.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/search_engine_lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_search"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
window_tree
for cpus in 2 4; do
  on="taskset -c 0-$((cpus - 1))"
  echo "$cpus processors"
  compare search_content_floor_threads - 5 "$on '$bin' --floor '$tree' lantern" "$on grep -r -F -l lantern '$tree'"
  compare search_content_floor_processes - 5 "$on '$bin' --floor '$tree' lantern --processes" "$on grep -r -F -l lantern '$tree'"
done
