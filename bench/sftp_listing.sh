#!/usr/bin/env bash
# A folder of 20,000 entries listed over the local sshd: ours against OpenSSH's sftp -b with ls -l.
set -euo pipefail
# shellcheck source=sftp_lib.sh
. "$(dirname "$0")/sftp_lib.sh"

mkdir "$home/many"
(cd "$home/many" && seq -f 'entry_%05g' 0 19999 | xargs touch)
chown -R "$bench_user:" "$home/many"
echo "ls -l $home/many" > "$work/ls.batch"

count=$(bash -c "$(ours list "$home/many")")
[ "$count" = "20000 entries" ] || { echo "sftp_listing: listed $count" >&2; exit 1; }
compare sftp_listing 1.0 7 "$(ours list "$home/many")" "$(peer_batch "$work/ls.batch")"
