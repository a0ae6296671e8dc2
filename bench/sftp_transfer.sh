#!/usr/bin/env bash
# A 512 MiB file downloaded and uploaded over the local sshd through the transfer jobs, as F5
# queues them: ours against OpenSSH's sftp -b, one direction after the other, each side's runs
# alternating with the other's. Server and clients share two processors, as a small machine would.
set -euo pipefail
bench_cpus=2,3
# shellcheck source=sftp_lib.sh
. "$(dirname "$0")/sftp_lib.sh"
queue="$QUENNEL_BENCH_BIN/bench_remote_queue"
export QUENNEL_BENCH_PASSWORD="$QUENNEL_BENCH_SFTP_PASSWORD"

mkdir -p "$work/down" "$work/up"
head -c $((512 << 20)) /dev/urandom > "$home/big"
chown "$bench_user:" "$home/big"
cp "$home/big" "$work/up/big"
mkdir -p "$home/put"
chown "$bench_user:" "$home/put"
echo "get $home/big $work/got" > "$work/get.batch"
echo "put $work/up/big $home/peer" > "$work/put.batch"

compare sftp_download 0.9 5 \
  "rm -f '$work/down/big' && $pinned$queue sftp 127.0.0.1 $port $bench_user download-file '$home/big' '$work/down'" \
  "$(peer_batch "$work/get.batch")"
cmp -s "$home/big" "$work/down/big" || { echo "sftp_download: the file came down changed" >&2; exit 1; }
compare sftp_upload 1.0 5 \
  "rm -f '$home/put/big' && $pinned$queue sftp 127.0.0.1 $port $bench_user upload '$work/up/big' '$home/put'" \
  "$(peer_batch "$work/put.batch")"
cmp -s "$work/up/big" "$home/put/big" || { echo "sftp_upload: the file went up changed" >&2; exit 1; }
