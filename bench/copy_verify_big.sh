#!/usr/bin/env bash
# Copy of one 2 GiB file with SHA-256 verification: ours against cp -r then sha256sum of source and copy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/copy_lib.sh"
work=$(mktemp -d "${QUENNEL_BENCH_DIR:-/var/tmp}/quennel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
make_big "$work"
sync
compare_prepared copy_verify_big 1.0 3 "rm -rf '$work/out' && mkdir '$work/out' && sync" \
  "'$bin' copy --verify '$work/out' '$work/big'" \
  "cp -r '$work/big' '$work/out/' && sha256sum '$work/big' '$work/out/big' > /dev/null"
