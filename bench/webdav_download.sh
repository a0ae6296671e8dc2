#!/usr/bin/env bash
# Download of a 1 GiB file from the local WebDAV server (rclone, http): ours against curl.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
mkdir -p "$work/root" "$work/out"
make_gib "$work/root/big"
start_webdav "$work/root"
compare webdav_download 1.05 5 \
  "'$bin' webdav 127.0.0.1 $dav_port $user $pass download /big '$work/out/ours'" \
  "curl -sS -u '$user:$pass' -o '$work/out/peer' 'http://127.0.0.1:$dav_port/big'"
