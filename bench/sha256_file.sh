#!/usr/bin/env bash
# SHA-256 of a 1 GiB file: ours (OpenSSL, 1 MiB reads) against sha256sum, the file in the page cache.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_copy"
work=$(mktemp -d "${QUENNEL_BENCH_DIR:-/var/tmp}/quennel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((1 << 30)) /dev/urandom > "$work/file"
[ "$("$bin" sha256 "$work/file" | cut -d' ' -f1)" = "$(sha256sum "$work/file" | cut -d' ' -f1)" ] || { echo "digests differ"; exit 1; }
compare sha256_file 0.5 5 "'$bin' sha256 '$work/file'" "sha256sum '$work/file'"
