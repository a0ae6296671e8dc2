#!/usr/bin/env bash
# Copy of 20,000 files of 4 KiB in 500 folders: ours against cp -r.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/copy_lib.sh"
work=$(mktemp -d "${QUENNEL_BENCH_DIR:-/var/tmp}/quennel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
make_tree "$work"
sync
# For information: the same copy made durable by the peer too (cp -r, then sync).
compare_prepared copy_tree_vs_cp_sync - 3 "rm -rf '$work/out' && mkdir '$work/out' && sync" \
  "'$bin' copy '$work/out' '$work/tree'" \
  "cp -r '$work/tree' '$work/out/' && sync"
# For information: the same copy by its system calls alone (bench_copy floor), the lowest time the
# copy could take with what it keeps (a file whole or not at all under its name, its times).
compare_prepared copy_tree_floor - 3 "rm -rf '$work/out' && mkdir '$work/out' && sync" \
  "'$bin' floor '$work/out' '$work/tree'" \
  "cp -r '$work/tree' '$work/out/'"
compare_prepared copy_tree 0.4 3 "rm -rf '$work/out' && mkdir '$work/out' && sync" \
  "'$bin' copy '$work/out' '$work/tree'" \
  "cp -r '$work/tree' '$work/out/'"
