# Shared by the SFTP benchmarks: an OpenSSH server on 127.0.0.1 at a free port, run as root with its
# own configuration and host keys in a temporary folder, a user made for the run (password for our
# side, a key for OpenSSH's sftp -b), both clients checking the same known_hosts. Each side's run is
# timed whole, connection and authentication included. Everything is stopped (sshd by its PID) and
# removed on exit. A script that sets `bench_cpus` (a taskset list) before sourcing this one runs
# the server and both clients on those processors only.
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bin="$QUENNEL_BENCH_BIN/bench_sftp"
bench_cpus=${bench_cpus:-}
# pinned: the prefix that puts a command on the chosen processors (nothing when none were chosen).
pinned=
[ -z "$bench_cpus" ] || pinned="taskset -c $bench_cpus "
[ "$(id -u)" = 0 ] || { echo "the SFTP benchmarks run as root (sshd, useradd)" >&2; exit 1; }

work=$(mktemp -d /tmp/quennel-bench-sftp.XXXXXX)
chmod 755 "$work"  # the user reaches its home folder inside
bench_user="qbench$$"
sshd_pid=
sftp_cleanup() {
  if [ -n "$sshd_pid" ]; then kill "$sshd_pid" 2>/dev/null || true; wait "$sshd_pid" 2>/dev/null || true; fi
  userdel -f "$bench_user" 2>/dev/null || true
  rm -rf "$work"
}
trap sftp_cleanup EXIT

home="$work/home"
useradd -M -d "$home" -s /bin/sh "$bench_user"
mkdir -p "$home" /run/sshd
chown "$bench_user:" "$home"
QUENNEL_BENCH_SFTP_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
export QUENNEL_BENCH_SFTP_PASSWORD
printf '%s:%s\n' "$bench_user" "$QUENNEL_BENCH_SFTP_PASSWORD" | chpasswd

ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/host_ed25519"
ssh-keygen -q -t rsa -b 2048 -N '' -C '' -f "$work/host_rsa"
ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_ed25519
HostKey $work/host_rsa
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin no
AllowUsers $bench_user
StrictModes no
UseDNS no
LogLevel ERROR
Subsystem sftp internal-sftp
CONFIG
${pinned}/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# Our side reads the known_hosts of its configuration folder; OpenSSH's the same file.
export XDG_CONFIG_HOME="$work/config"
known_hosts="$XDG_CONFIG_HOME/Quennel/Quennel/config/known_hosts"
mkdir -p "$(dirname "$known_hosts")"
for key in host_ed25519 host_rsa; do
  printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$work/$key.pub")" >> "$known_hosts"
done

# ours ARGS...: our client against the server; peer_batch FILE: OpenSSH's sftp running a batch file.
ours() { echo "$pinned$bin $1 127.0.0.1 $port $bench_user ${*:2}"; }
peer_batch() {
  echo "${pinned}sftp -q -b $1 -i $work/client_key -o BatchMode=yes -o StrictHostKeyChecking=yes" \
    "-o UserKnownHostsFile=$known_hosts -o GlobalKnownHostsFile=/dev/null -P $port $bench_user@127.0.0.1"
}
