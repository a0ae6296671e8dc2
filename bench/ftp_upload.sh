#!/usr/bin/env bash
# Upload of a 1 GiB file to the local FTP server: ours against curl -T.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
mkdir -p "$work/home"
make_gib "$work/big"
start_ftp "$work/home"
compare ftp_upload 1.05 5 \
  "'$bin' ftp 127.0.0.1 $ftp_port $user $pass upload '$work/big' /ours" \
  "curl -sS -T '$work/big' 'ftp://$user:$pass@127.0.0.1:$ftp_port/peer'"
