#!/usr/bin/env bash
# A folder of 2,000 files of 64 KiB uploaded and downloaded back through the operations queue over
# the local sshd: ours against OpenSSH's sftp -b with put -r / get -r. Each run starts on a target
# that does not exist yet.
set -euo pipefail
# shellcheck source=sftp_lib.sh
. "$(dirname "$0")/sftp_lib.sh"
queue="$QUENNEL_BENCH_BIN/bench_remote_queue"
export QUENNEL_BENCH_PASSWORD="$QUENNEL_BENCH_SFTP_PASSWORD"

mkdir -p "$work/tree" "$home/served"
head -c $((2000 * 65536)) /dev/urandom > "$work/all"
split -b 65536 -a 4 -d "$work/all" "$work/tree/f"
rm "$work/all"
cp -r "$work/tree" "$home/served/tree"
chown -R "$bench_user:" "$home/served"
echo "put -r $work/tree $home/peer_tree" > "$work/put.batch"
echo "put -f -r $work/tree $home/peer_tree" > "$work/put_fsync.batch"
echo "get -r $home/served/tree $work/peer_down" > "$work/get.batch"

compare sftp_queue_upload 1.2 3 \
  "rm -rf '$home/tree' && $queue sftp 127.0.0.1 $port $bench_user upload '$work/tree' '$home'" \
  "rm -rf '$home/peer_tree' && $(peer_batch "$work/put.batch")"
diff -r "$work/tree" "$home/tree" >/dev/null || { echo "sftp_queue_upload: the tree went up changed" >&2; exit 1; }
# Our uploads ask the server to fsync each file (the fsync@openssh.com extension); sftp does that
# with put -f: the same work on both sides.
compare sftp_queue_upload_synced_peer 1.2 3 \
  "rm -rf '$home/tree' && $queue sftp 127.0.0.1 $port $bench_user upload '$work/tree' '$home'" \
  "rm -rf '$home/peer_tree' && $(peer_batch "$work/put_fsync.batch")"
compare sftp_queue_download 1.0 3 \
  "rm -rf '$work/down' && mkdir '$work/down' && $queue sftp 127.0.0.1 $port $bench_user download '$home/served/tree' '$work/down'" \
  "rm -rf '$work/peer_down' && $(peer_batch "$work/get.batch")"
diff -r "$work/tree" "$work/down/tree" >/dev/null || { echo "sftp_queue_download: the tree came down changed" >&2; exit 1; }
