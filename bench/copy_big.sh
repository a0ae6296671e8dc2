#!/usr/bin/env bash
# Copy of one 2 GiB file: ours (temporary file, flush, rename) against cp -r.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/copy_lib.sh"
work=$(mktemp -d "${QUENNEL_BENCH_DIR:-/var/tmp}/quennel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
make_big "$work"
sync
# For information: the same copy made durable by the peer too (cp -r, then sync).
compare_prepared copy_big_vs_cp_sync - 3 "rm -rf '$work/out' && mkdir '$work/out' && sync" \
  "'$bin' copy '$work/out' '$work/big'" \
  "cp -r '$work/big' '$work/out/' && sync"
compare_prepared copy_big 0.9 3 "rm -rf '$work/out' && mkdir '$work/out' && sync" \
  "'$bin' copy '$work/out' '$work/big'" \
  "cp -r '$work/big' '$work/out/'"
