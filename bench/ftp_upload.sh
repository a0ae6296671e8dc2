#!/usr/bin/env bash
# Upload of a 512 MiB file to the local FTP server through the upload job, as F5 queues it (a
# temporary name renamed once whole): ours against curl -T.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
queue="$QUENNEL_BENCH_BIN/bench_remote_queue"
export QUENNEL_BENCH_PASSWORD="$pass"
mkdir -p "$work/home" "$work/up"
make_transfer_file "$work/up/big"
start_ftp "$work/home"
compare ftp_upload 1.0 5 \
  "rm -f '$work/home/big' && $queue ftp 127.0.0.1 $ftp_port $user upload '$work/up/big' /" \
  "curl -sS -T '$work/up/big' 'ftp://$user:$pass@127.0.0.1:$ftp_port/peer'"
cmp -s "$work/up/big" "$work/home/big" || { echo "ftp_upload: the file went up changed" >&2; exit 1; }
