#!/usr/bin/env bash
# Static-file requests per second of olhttpd against nginx serving the same file in the
# same run, measured with wrk at 64 connections. Prints both rates and their ratio.
#
#   bench/host_static_bench.sh [BUILD_DIR] [DURATION_SECONDS]
#
# Both servers listen on 127.0.0.1 only, on free ports, and are stopped by process id.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
duration=${2:-10}
olhttpd=$build/bin/olhttpd
threads=${WRK_THREADS:-4}
connections=64

for tool in wrk nginx python3 curl; do
  command -v "$tool" >/dev/null || { [ -x "/usr/sbin/$tool" ] || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$olhttpd" ] || { echo "build olhttpd first: $olhttpd" >&2; exit 1; }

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

# The same small file for both servers.
mkdir -p "$work/docs" "$work/https-bench/config" "$work/https-bench/logs" "$work/nginx/logs"
head -c 1024 /dev/urandom | base64 -w 76 > "$work/docs/small.html"
size=$(stat -c %s "$work/docs/small.html")

port=$(free_port)
cat > "$work/https-bench/config/server.conf" <<CONF
Port $port
Address 127.0.0.1
ServerName 127.0.0.1
DocumentRoot $work/docs
LogDegree 3
MaxThreads 128
CONF
cat > "$work/https-bench/config/obj.conf" <<CONF
<Object name="default">
NameTrans fn="document-root" root="$work/docs"
PathCheck fn="unix-uri-clean"
ObjectType fn="type-by-extension"
Service fn="send-file"
</Object>
CONF
(cd "$work/https-bench/config" && exec "$olhttpd" -d .) > "$work/https-bench/logs/out" 2>&1 &
pids+=($!)
wait_port "$port"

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

rate() {
  wrk -t "$threads" -c "$connections" -d "${duration}s" "http://127.0.0.1:$1/small.html" \
    | awk '/Requests\/sec:/ {print $2}'
}
echo "file: $size bytes, $connections connections, $threads wrk threads, ${duration}s each"
ours=$(rate "$port")
theirs=$(rate "$nport")
echo "olhttpd: $ours requests/s"
echo "nginx:   $theirs requests/s"
python3 - "$ours" "$theirs" <<'PY'
import sys
ours, theirs = float(sys.argv[1]), float(sys.argv[2])
ratio = theirs / ours if ours else float("inf")
print(f"ratio nginx/olhttpd: {ratio:.2f} ({'within' if ratio <= 2.0 else 'outside'} the 2x target)")
PY
