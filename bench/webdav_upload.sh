#!/usr/bin/env bash
# Upload of a 1 GiB file to the local WebDAV server (rclone, http): ours against curl -T.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
mkdir -p "$work/root"
make_gib "$work/big"
start_webdav "$work/root"
compare webdav_upload 1.05 5 \
  "'$bin' webdav 127.0.0.1 $dav_port $user $pass upload '$work/big' /ours" \
  "curl -sS -u '$user:$pass' -T '$work/big' 'http://127.0.0.1:$dav_port/peer'"
