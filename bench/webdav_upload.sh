#!/usr/bin/env bash
# Upload of a 512 MiB file to the local WebDAV server (rclone, http) through the upload job (a
# temporary name renamed once whole): ours against curl -T.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
queue="$QUENNEL_BENCH_BIN/bench_remote_queue"
export QUENNEL_BENCH_PASSWORD="$pass"
mkdir -p "$work/root" "$work/up"
make_transfer_file "$work/up/big"
start_webdav "$work/root"
compare webdav_upload 1.0 5 \
  "rm -f '$work/root/big' && $queue webdav 127.0.0.1 $dav_port $user upload '$work/up/big' /" \
  "curl -sS -u '$user:$pass' -T '$work/up/big' 'http://127.0.0.1:$dav_port/peer'"
cmp -s "$work/up/big" "$work/root/big" || { echo "webdav_upload: the file went up changed" >&2; exit 1; }
