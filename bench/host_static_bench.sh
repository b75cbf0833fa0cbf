#!/usr/bin/env bash
# Static-file requests per second of olhttpd against nginx serving the same file in the
# same run, measured with wrk at 1, 16, 64 and 256 connections. Prints the rates and the
# ratio nginx/olhttpd at each count.
#
#   bench/host_static_bench.sh [BUILD_DIR] [DURATION_SECONDS]
#
# Environment: BENCH_CONNS (default "1 16 64 256") picks the connection counts;
# BEFORE_BUILD names a second build folder whose olhttpd is measured in the same run
# (for example a build of main before a change), with its own ratio to nginx.
#
# The servers listen on 127.0.0.1 only, on free ports, and are stopped by process id.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
duration=${2:-10}
olhttpd=$build/bin/olhttpd
threads=${WRK_THREADS:-4}
conn_counts=${BENCH_CONNS:-1 16 64 256}
before=${BEFORE_BUILD:+$(cd "$BEFORE_BUILD" && pwd)}

for tool in wrk nginx python3 curl; do
  command -v "$tool" >/dev/null || { [ -x "/usr/sbin/$tool" ] || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$olhttpd" ] || { echo "build olhttpd first: $olhttpd" >&2; exit 1; }
[ -z "$before" ] || [ -x "$before/bin/olhttpd" ] || { echo "no olhttpd in $before/bin" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/hostbench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
wait_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "server on port $1 did not start" >&2
  return 1
}

# The same small file for every server.
mkdir -p "$work/docs" "$work/nginx/logs"
head -c 1024 /dev/urandom | base64 -w 76 > "$work/docs/small.html"
size=$(stat -c %s "$work/docs/small.html")

# start_olhttpd NAME PROGRAM: an instance of its own, on the port left in started_port.
start_olhttpd() {
  local name=$1 program=$2 port inst
  port=$(free_port)
  inst=$work/https-$name
  mkdir -p "$inst/config" "$inst/logs"
  cat > "$inst/config/server.conf" <<CONF
Port $port
Address 127.0.0.1
ServerName 127.0.0.1
DocumentRoot $work/docs
LogDegree 3
MaxThreads 128
CONF
  cat > "$inst/config/obj.conf" <<CONF
<Object name="default">
NameTrans fn="document-root" root="$work/docs"
PathCheck fn="unix-uri-clean"
ObjectType fn="type-by-extension"
Service fn="send-file"
</Object>
CONF
  (cd "$inst/config" && exec "$program" -d .) > "$inst/logs/out" 2>&1 &
  pids+=($!)
  wait_port "$port"
  started_port=$port
}
start_olhttpd bench "$olhttpd"
port=$started_port
if [ -n "$before" ]; then
  start_olhttpd before "$before/bin/olhttpd"
  bport=$started_port
fi

nport=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  types { text/html html; }
  server {
    listen 127.0.0.1:$nport;
    root $work/docs;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/logs/stderr" &
pids+=($!)
wait_port "$nport"

# rate PORT CONNECTIONS: requests per second.
rate() {
  local t=$(( $2 < threads ? $2 : threads ))
  wrk -t "$t" -c "$2" -d "${duration}s" "http://127.0.0.1:$1/small.html" \
    | awk '/Requests\/sec:/ {print $2}'
}
ratio() { awk -v n="$1" -v o="$2" 'BEGIN {printf "%.2f", (o > 0 ? n / o : 0)}'; }
echo "file: $size bytes, $threads wrk threads at most, ${duration}s each"
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
header="conns  olhttpd_req/s  nginx_req/s  nginx/olhttpd"
[ -z "$before" ] || header="$header  before_req/s  nginx/before"
echo "$header"
worst=0
for c in $conn_counts; do
  ours=$(rate "$port" "$c")
  theirs=$(rate "$nport" "$c")
  line=$(printf '%5s  %13s  %11s  %13s' "$c" "$ours" "$theirs" "$(ratio "$theirs" "$ours")")
  if [ -n "$before" ]; then
    old=$(rate "$bport" "$c")
    line="$line$(printf '  %12s  %12s' "$old" "$(ratio "$theirs" "$old")")"
  fi
  echo "$line"
  worst=$(awk -v w="$worst" -v r="$(ratio "$theirs" "$ours")" 'BEGIN {print (r > w ? r : w)}')
done
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "largest ratio nginx/olhttpd: $worst ($(awk -v w="$worst" 'BEGIN {print (w <= 2.0 ? "within" : "outside")}') the 2x target)"
