#!/usr/bin/env bash
# Requests per second and latency through the gateway (olhttpd + libULMiiop10 + a hello
# service over IIOP) against nginx with a multi-threaded libfcgi application (128
# threads, upstream connections kept open), side by side in one run, at 1, 16 and 64
# connections. Also prints the web server's resident memory before and after the load.
#
#   bench/gateway-vs-fastcgi.sh [build-folder] [seconds-per-run] [services]
#
# With services > 1 the gateway spreads the requests over that many hello service
# processes through a name list ("namelistmax"), as a busy site would run them.
#
# Everything listens on 127.0.0.1 only and is stopped by process id at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
services=${3:-1}
bin=$build/bin
lib=$build/lib
for tool in wrk nginx; do
  command -v $tool >/dev/null || PATH=$PATH:/usr/sbin
  command -v $tool >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done
for prog in olhttpd gateway_test_service fcgi_hello; do
  [ -x "$bin/$prog" ] || { echo "bench: $bin/$prog is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zebbench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_port() {
  for _ in $(seq 200); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench: nothing listens on port $1" >&2; return 1
}
rss_kb() { awk '/^VmRSS/ {print $2}' /proc/"$1"/status; }

# --- the gateway ---------------------------------------------------------------------
gw_port=$(free_port)
inst=$work/srv/https-bench
mkdir -p "$inst/config" "$inst/logs" "$work/srv/docs" "$work/srv/zeb/NameService"
cat > "$inst/config/server.conf" <<CONF
Port $gw_port
Address 127.0.0.1
ServerID bench
MaxThreads 128
LogDegree 3
CONF
cat > "$inst/config/obj.conf" <<CONF
Init fn="load-modules" shlib="$lib/libULMiiop10.so" funcs="IIOPinit,IIOPexec,IIOPNameService"
Init fn="IIOPinit" LateInit="yes"

<Object name="default">
NameTrans fn="assign-name" from="/listed*" name="listed" stop=""
NameTrans fn="pfx2dir" from="/iiop" dir="/iiop" name="iiopexec"
NameTrans fn="assign-name" from="/NameService*" name="iiopnameservice" stop=""
Service fn="send-file"
</Object>

<Object name="iiopexec">
Service fn="IIOPexec"
</Object>

<Object name="iiopnameservice">
Service fn="IIOPNameService"
</Object>

<Object name="listed">
Service fn="IIOPexec" name="hello" namelistmax="$services"
</Object>
CONF
"$bin/olhttpd" -d "$inst/config" >"$work/olhttpd.out" 2>&1 &
gw_pid=$!; pids+=("$gw_pid")
wait_port "$gw_port" || { cat "$work/olhttpd.out" "$inst/logs/errors" >&2; exit 1; }
if [ "$services" -gt 1 ]; then
  names=$(seq -f 'hello%g' 0 $((services - 1)))
  gw_path=/listed
else
  names=hello
  gw_path=/iiop/hello
fi
for name in $names; do
  "$bin/gateway_test_service" "$name" "127.0.0.1:$gw_port" hello >"$work/$name.out" 2>&1 &
  pids+=("$!")
  for _ in $(seq 200); do grep -q ready "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  grep -q ready "$work/$name.out" || { echo "bench: service $name did not register" >&2; cat "$work/$name.out" >&2; exit 1; }
done

# --- nginx with the FastCGI application -----------------------------------------------
fcgi_port=$(free_port)
"$bin/fcgi_hello" "127.0.0.1:$fcgi_port" 128 &
pids+=("$!")
wait_port "$fcgi_port"
nginx_port=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  proxy_temp_path $work/nginx/tmp/proxy;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  keepalive_requests 1000000;
  upstream hello { server 127.0.0.1:$fcgi_port; keepalive 128; }
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      fastcgi_pass hello;
      fastcgi_keep_conn on;
      include /etc/nginx/fastcgi_params;
    }
  }
}
CONF
nginx -e "$work/nginx/logs/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/start.err" &
pids+=("$!")
wait_port "$nginx_port"

gw_url="http://127.0.0.1:$gw_port$gw_path"
ng_url="http://127.0.0.1:$nginx_port/hello"
curl -fsS "$gw_url" >/dev/null || { echo "bench: gateway answers no 200" >&2; exit 1; }
curl -fsS "$ng_url" >/dev/null || { echo "bench: nginx answers no 200" >&2; exit 1; }

# One wrk run: prints "req/s p99-ms errors".
measure() {
  local url=$1 conns=$2 threads=$(( $2 < 4 ? $2 : 4 ))
  local out
  out=$(wrk -t "$threads" -c "$conns" -d "${seconds}s" --latency "$url")
  local rps p99 errors
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; print v}' <<<"$out")
  errors=$(awk '/Non-2xx|Socket errors/ {e=e $0 "; "} END {print (e == "" ? "none" : e)}' <<<"$out")
  echo "$rps $p99 $errors"
}

# Warm both sides up (connections, pools, caches).
wrk -t 2 -c 16 -d 2s "$gw_url" >/dev/null
wrk -t 2 -c 16 -d 2s "$ng_url" >/dev/null
rss_start=$(rss_kb "$gw_pid")

printf '%-6s %14s %10s %14s %10s %8s %9s\n' conns gateway_rps gw_p99_ms nginx_rps ng_p99_ms ratio p99_ratio
for c in 1 16 64; do
  read -r g_rps g_p99 g_err <<<"$(measure "$gw_url" "$c")"
  read -r n_rps n_p99 n_err <<<"$(measure "$ng_url" "$c")"
  ratio=$(awk -v a="$g_rps" -v b="$n_rps" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  pratio=$(awk -v a="$g_p99" -v b="$n_p99" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  printf '%-6s %14s %10s %14s %10s %8s %9s\n' "$c" "$g_rps" "$g_p99" "$n_rps" "$n_p99" "$ratio" "$pratio"
  [ "$g_err" = none ] || echo "  gateway errors: $g_err"
  [ "$n_err" = none ] || echo "  nginx errors: $n_err"
done
rss_end=$(rss_kb "$gw_pid")
echo "gateway: $services hello service process(es); nginx: one FastCGI process with 128 threads"
echo "olhttpd resident memory: start ${rss_start} kB, end ${rss_end} kB"
echo "(ratio = gateway / nginx requests per second; p99_ratio = gateway / nginx p99 latency)"
