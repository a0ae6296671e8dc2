#!/usr/bin/env bash
# Fingerprinting 2 GiB in 2,000 files (1,000 of 1 MiB on each side, in the page cache): ours, as
# the Compare / Sync window does under SHA-256, against sha256sum of both trees, alternately.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_compare_fingerprints"
work=$(mktemp -d /tmp/quennel-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bin" --generate "$work/trees"
compare compare_fingerprints 0.5 5 "'$bin' '$work/trees'" "sha256sum '$work/trees/left/'* '$work/trees/right/'*"
