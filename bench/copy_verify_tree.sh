#!/usr/bin/env bash
# Copy of 20,000 files of 4 KiB with SHA-256 verification: ours against cp -r then sha256sum of source and copy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/copy_lib.sh"
work=$(mktemp -d "${QUENNEL_BENCH_DIR:-/var/tmp}/quennel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
make_tree "$work"
sync
compare_prepared copy_verify_tree 0.45 3 "rm -rf '$work/out' && mkdir '$work/out' && sync" \
  "'$bin' copy --verify '$work/out' '$work/tree'" \
  "cp -r '$work/tree' '$work/out/' && find '$work/tree' '$work/out/tree' -type f -print0 | xargs -0 sha256sum > /dev/null"
