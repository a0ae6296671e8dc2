#!/usr/bin/env bash
# A 1 GiB file downloaded and uploaded over the local sshd: ours against OpenSSH's sftp -b, one
# direction after the other, each side's runs alternating with the other's.
set -euo pipefail
# shellcheck source=sftp_lib.sh
. "$(dirname "$0")/sftp_lib.sh"

head -c $((1 << 30)) /dev/urandom > "$home/big"
chown "$bench_user:" "$home/big"
cp "$home/big" "$work/big"
echo "get $home/big $work/got" > "$work/get.batch"
echo "put $work/big $home/put" > "$work/put.batch"

compare sftp_download 1.0 3 "$(ours download "$home/big" "$work/got")" "$(peer_batch "$work/get.batch")"
cmp -s "$home/big" "$work/got" || { echo "sftp_download: the file came down changed" >&2; exit 1; }
compare sftp_upload 1.0 3 "$(ours upload "$work/big" "$home/put")" "$(peer_batch "$work/put.batch")"
cmp -s "$work/big" "$home/put" || { echo "sftp_upload: the file went up changed" >&2; exit 1; }
