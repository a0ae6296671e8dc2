#!/usr/bin/env bash
# Download of a 512 MiB file from the local WebDAV server (rclone, http) through the download job:
# ours against curl.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
queue="$QUENNEL_BENCH_BIN/bench_remote_queue"
export QUENNEL_BENCH_PASSWORD="$pass"
mkdir -p "$work/root" "$work/out"
make_transfer_file "$work/root/big"
start_webdav "$work/root"
compare webdav_download 1.0 5 \
  "rm -f '$work/out/big' && $queue webdav 127.0.0.1 $dav_port $user download-file /big '$work/out'" \
  "curl -sS -u '$user:$pass' -o '$work/out/peer' 'http://127.0.0.1:$dav_port/big'"
cmp -s "$work/root/big" "$work/out/big" || { echo "webdav_download: the file came down changed" >&2; exit 1; }
