#!/usr/bin/env bash
# Listing a folder of 20,000 files on the local WebDAV server: ours (read, parsed and sorted as a
# tab does) against curl fetching the same PROPFIND answer.
set -euo pipefail
. "$(dirname "$0")/remote_lib.sh"
mkdir -p "$work/root"
"$bin" make-files "$work/root/dir" 20000
start_webdav "$work/root"
compare webdav_listing 1.5 9 \
  "'$bin' webdav 127.0.0.1 $dav_port $user $pass list /dir" \
  "curl -sS -o /dev/null -u '$user:$pass' -X PROPFIND -H 'Depth: 1' 'http://127.0.0.1:$dav_port/dir/'"
