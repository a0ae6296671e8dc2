#!/usr/bin/env bash
# Download of a 512 MiB file from the local FTP server through the download job, as F5 queues it:
# ours against curl writing the same file.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
queue="$QUENNEL_BENCH_BIN/bench_remote_queue"
export QUENNEL_BENCH_PASSWORD="$pass"
mkdir -p "$work/home" "$work/out"
make_transfer_file "$work/home/big"
start_ftp "$work/home"
compare ftp_download 1.0 5 \
  "rm -f '$work/out/big' && $queue ftp 127.0.0.1 $ftp_port $user download-file /big '$work/out'" \
  "curl -sS -o '$work/out/peer' 'ftp://$user:$pass@127.0.0.1:$ftp_port/big'"
cmp -s "$work/home/big" "$work/out/big" || { echo "ftp_download: the file came down changed" >&2; exit 1; }
