#!/usr/bin/env bash
# A folder of 2,000 files of 64 KiB uploaded and downloaded back through the operations queue over
# the local FTP server: ours against lftp's mirror -R / mirror. Each run starts on a target that
# does not exist yet.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
queue="$QUENNEL_BENCH_BIN/bench_remote_queue"
export QUENNEL_BENCH_PASSWORD="$pass"

mkdir -p "$work/home/served" "$work/tree"
head -c $((2000 * 65536)) /dev/urandom > "$work/all"
split -b 65536 -a 4 -d "$work/all" "$work/tree/f"
rm "$work/all"
cp -r "$work/tree" "$work/home/served/tree"
start_ftp "$work/home"
lftp_run() {
  echo "lftp -u $user,$pass -p $ftp_port -e 'set ftp:ssl-allow no; set net:max-retries 1; $1; quit' 127.0.0.1"
}

compare ftp_queue_upload 1.0 3 \
  "rm -rf '$work/home/tree' && $queue ftp 127.0.0.1 $ftp_port $user upload '$work/tree' /" \
  "rm -rf '$work/home/peer_tree' && $(lftp_run "mirror -R $work/tree /peer_tree")"
diff -r "$work/tree" "$work/home/tree" >/dev/null || { echo "ftp_queue_upload: the tree went up changed" >&2; exit 1; }
compare ftp_queue_download 1.0 3 \
  "rm -rf '$work/down' && mkdir '$work/down' && $queue ftp 127.0.0.1 $ftp_port $user download /served/tree '$work/down'" \
  "rm -rf '$work/peer_down' && $(lftp_run "mirror /served/tree $work/peer_down")"
diff -r "$work/tree" "$work/down/tree" >/dev/null || { echo "ftp_queue_download: the tree came down changed" >&2; exit 1; }
