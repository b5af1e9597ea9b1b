# The benchmarks' FTP server, sourced by bench/transfer, bench/windowtransfer and bench/wan:
# vsftpd, anonymous with write, serving a temporary folder on disk, pinned to one core.
# The caller stops it with bench_vsftpd_stop (from its EXIT trap).

# Installs the Debian packages a benchmark needs that are missing (benchmark-only tools stay out
# of scripts/setup); vsftpd must start as root. Usage: bench_tools NAME PACKAGE...
bench_tools() {
  local name=$1 package missing=()
  shift
  for package in "$@"; do
    case $package in
      vsftpd) [ -x /usr/sbin/vsftpd ] || missing+=(vsftpd) ;;
      time) [ -x /usr/bin/time ] || missing+=(time) ;;
      *) command -v "$package" >/dev/null || missing+=("$package") ;;
    esac
  done
  if ((${#missing[@]})); then
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  [ "$(id -u)" -eq 0 ] || { echo "$name: vsftpd needs root to start; run as root" >&2; exit 1; }
}

# The account anonymous sessions run as.
bench_ftp_user() {
  if getent passwd ftp >/dev/null; then echo ftp; else echo nobody; fi
}

# Makes WORK/srv (the served root, not writable by the anonymous user), WORK/srv/pub (writable)
# and WORK/empty, and writes WORK/vsftpd.conf for ADDRESS:PORT; the caller may append to it.
# Usage: bench_vsftpd_config WORK ADDRESS PORT FTP_USER
bench_vsftpd_config() {
  local work=$1 address=$2 port=$3 user=$4
  mkdir -p "$work/srv/pub" "$work/empty"
  chmod 755 "$work/srv" "$work/empty"
  chown "$user" "$work/srv/pub"
  cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=$address
listen_port=$port
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/srv
ftp_username=$user
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
local_enable=NO
port_enable=YES
connect_from_port_20=NO
pasv_enable=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$work/empty
xferlog_enable=NO
background=NO
CONF
}

# Starts vsftpd from WORK/vsftpd.conf on core CPU and waits until URL answers (curl with the
# given options). Sets server_pid. Usage: bench_vsftpd_start NAME CPU WORK URL [CURL_OPTION...]
bench_vsftpd_start() {
  local name=$1 cpu=$2 work=$3 url=$4
  shift 4
  taskset -c "$cpu" /usr/sbin/vsftpd "$work/vsftpd.conf" &
  server_pid=$!
  bench_wait_ftp "$name" vsftpd "$url" "$@"
}

# Waits (bounded) until the FTP server at URL answers. Usage: bench_wait_ftp NAME WHAT URL [CURL_OPTION...]
bench_wait_ftp() {
  local name=$1 what=$2 url=$3
  shift 3
  for _ in $(seq 100); do
    curl -s --max-time 2 "$@" "$url" >/dev/null && return 0
    sleep 0.1
  done
  curl -s --max-time 5 "$@" "$url" >/dev/null || { echo "$name: $what did not start" >&2; exit 1; }
}

bench_vsftpd_stop() {
  if [ -n "${server_pid:-}" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
