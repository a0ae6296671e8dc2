#!/usr/bin/env bash
# Listing a folder of 20,000 files on the local FTP server: ours (read, parsed and sorted as a tab
# does) against curl fetching the same LIST answer.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
mkdir -p "$work/home"
"$bin" make-files "$work/home/dir" 20000
start_ftp "$work/home"
compare ftp_listing 1.5 9 \
  "'$bin' ftp 127.0.0.1 $ftp_port $user $pass list /dir" \
  "curl -sS -o /dev/null 'ftp://$user:$pass@127.0.0.1:$ftp_port/dir/'"
