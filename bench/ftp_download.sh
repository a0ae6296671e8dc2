#!/usr/bin/env bash
# Download of a 1 GiB file from the local FTP server: ours against curl writing the same file.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
mkdir -p "$work/home" "$work/out"
make_gib "$work/home/big"
start_ftp "$work/home"
compare ftp_download 1.05 5 \
  "'$bin' ftp 127.0.0.1 $ftp_port $user $pass download /big '$work/out/ours'" \
  "curl -sS -o '$work/out/peer' 'ftp://$user:$pass@127.0.0.1:$ftp_port/big'"
