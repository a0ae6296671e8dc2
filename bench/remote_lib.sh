# Shared by the remote benchmarks: the local FTP server (pyftpdlib) and WebDAV server (rclone over
# http) on 127.0.0.1 at free ports, a work folder, and the data sets. Servers stop with the script.
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bin="$QUENNEL_BENCH_BIN/bench_remote"
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${QUENNEL_BENCH_DIR:-/var/tmp}/quennel-bench-XXXXXX")
server_pids=()
cleanup() {
  for p in "${server_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${server_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

user=bench
pass=bench-pw

# wait_for_port FILE PATTERN: the port the server wrote into FILE, once it has.
wait_for_port() {
  local i
  for ((i = 0; i < 200; i++)); do
    if grep -qE "$2" "$1" 2>/dev/null; then grep -oE "$2" "$1" | head -1 | grep -oE '[0-9]+$'; return 0; fi
    sleep 0.05
  done
  echo "server did not start: $(cat "$1")" >&2
  return 1
}

# start_ftp HOME: sets ftp_port.
start_ftp() {
  /usr/bin/python3 "$bench_root/tests/remote/servers/ftp_server.py" "$1" "$user" "$pass" > "$work/ftp.log" 2>&1 &
  server_pids+=($!)
  ftp_port=$(wait_for_port "$work/ftp.log" 'PORT [0-9]+')
}

# start_webdav ROOT: sets dav_port.
start_webdav() {
  rclone serve webdav "$1" --addr 127.0.0.1:0 --user "$user" --pass "$pass" --config "$work/rclone.conf" \
    --cache-dir "$work/rclone-cache" > "$work/dav.log" 2>&1 &
  server_pids+=($!)
  dav_port=$(wait_for_port "$work/dav.log" 'started on http://127\.0\.0\.1:[0-9]+')
}

# The file of the single-file transfer benchmarks: 512 MiB.
make_transfer_file() { head -c $((512 << 20)) /dev/urandom > "$1"; }
