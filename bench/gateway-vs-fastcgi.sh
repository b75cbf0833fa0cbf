#!/usr/bin/env bash
# Requests per second, latency and cost per request through the gateway (olhttpd +
# libULMiiop10 + a hello service over IIOP) against nginx with a multi-threaded libfcgi
# application (upstream connections kept open), side by side in one run, at 1, 16, 64
# and 256 connections.
#
#   bench/gateway-vs-fastcgi.sh [build-folder] [seconds-per-run]
#
# Environment: BENCH_CONNS (default "1 16 64 256") picks the connection counts;
# BENCH_MAX_CALLS sets the gateway's ZEBMaxCallsInFlight (default: the library's);
# BENCH_ROUNDS (default 1) repeats the whole table; BENCH_SIDES (default "on1 on4 off1
# off4") picks the gateway rows (fast path on/off, one or four service processes; orb1
# and orb4: fast path on with Run over the ORB's client instead of the request thread's
# own connection).
#
# The gateway runs four ways: the fast path on and off (IIOPinit ZEBFastPath), each with
# one hello service process and with four behind a name list ("namelistmax"), as a busy
# site would run them; with orb1/orb4 a third olhttpd has ZEBOwnConnection="off". The hello service is written on the class interface
# (fastpath_test_service, "?hello"). Each row gives requests per second, p50 and p99
# latency, CPU time per request and context switches per request, summed over the web
# server and the service processes (nginx: its master and workers and the FastCGI
# application) and then per process (web = olhttpd or nginx, app = the services or the
# FastCGI application), and the ratios to nginx at the same connection count.
#
# The peer is sized so 256 connections work: worker_processes auto (one worker per core)
# with 16 idle upstream connections kept per worker, against 256 FastCGI threads.
#
# Everything listens on 127.0.0.1 only and is stopped by process id at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
bin=$build/bin
lib=$build/lib
fcgi_threads=256
conn_counts=${BENCH_CONNS:-1 16 64 256}
rounds=${BENCH_ROUNDS:-1}
sides=${BENCH_SIDES:-on1 on4 off1 off4}
cap_param=${BENCH_MAX_CALLS:+ ZEBMaxCallsInFlight=\"$BENCH_MAX_CALLS\"}
for tool in wrk nginx; do
  command -v $tool >/dev/null || PATH=$PATH:/usr/sbin
  command -v $tool >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done
for prog in olhttpd fastpath_test_service fcgi_hello; do
  [ -x "$bin/$prog" ] || { echo "bench: $bin/$prog is missing (build first)" >&2; exit 1; }
done

bench_prefix=zebbench
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

# --- the gateway: one olhttpd per fast-path setting, five hello services each ---------
# start_gateway NAME FASTPATH(on|off) [OWNCONNECTION(on|off)]: sets gw_port_NAME and
# gw_pids_NAME.
start_gateway() {
  local name=$1 fast=$2 own=${3:-on}
  local port; port=$(free_port)
  local inst=$work/$name/https-bench
  mkdir -p "$inst/config" "$inst/logs" "$work/$name/docs" "$work/$name/zeb/NameService"
  cat > "$inst/config/server.conf" <<CONF
Port $port
Address 127.0.0.1
ServerID bench
MaxThreads 512
LogDegree 3
CONF
  gateway_obj_conf "$lib" " ZEBFastPath=\"$fast\" ZEBOwnConnection=\"$own\"$cap_param" \
    'NameTrans fn="assign-name" from="/listed*" name="listed" stop=""' \
    '<Object name="listed">
Service fn="IIOPexec" name="hello" namelistmax="4"
</Object>' > "$inst/config/obj.conf"
  "$bin/olhttpd" -d "$inst/config" >"$work/$name/olhttpd.out" 2>&1 &
  local server=$!; pids+=("$server")
  wait_port "$port" || { cat "$work/$name/olhttpd.out" "$inst/logs/errors" >&2; exit 1; }
  local all=("$server") svc
  for svc in hello hello0 hello1 hello2 hello3; do
    OL_SERVER_ROOT=$work/$name OL_SERVER_ID=none \
      "$bin/fastpath_test_service" "$svc" "127.0.0.1:$port" >"$work/$name/$svc.out" 2>&1 &
    pids+=("$!"); all+=("$!")
    for _ in $(seq 200); do grep -q registered "$work/$name/$svc.out" 2>/dev/null && break; sleep 0.05; done
    grep -q registered "$work/$name/$svc.out" ||
      { echo "bench: service $svc did not register" >&2; cat "$work/$name/$svc.out" >&2; exit 1; }
  done
  eval "gw_port_$name=$port"
  eval "gw_server_$name=$server"
  # The one-service process; the four listed ones.
  eval "gw_one_$name='${all[1]}'"
  eval "gw_four_$name='${all[*]:2}'"
}
start_gateway fast on
start_gateway slow off
gateways="fast slow"
case " $sides " in *" orb1 "*|*" orb4 "*) start_gateway orb on off; gateways="$gateways orb" ;; esac

# --- nginx with the FastCGI application -----------------------------------------------
fcgi_port=$(free_port)
"$bin/fcgi_hello" "127.0.0.1:$fcgi_port" "$fcgi_threads" &
fcgi_pid=$!; pids+=("$fcgi_pid")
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
  upstream hello { server 127.0.0.1:$fcgi_port; keepalive 16; }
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

for _ in $(seq 100); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.05; done
nginx_master=$(cat "$work/nginx/nginx.pid")
nginx_pids() { echo "$nginx_master" $(pgrep -P "$nginx_master"); }

ng_url="http://127.0.0.1:$nginx_port/hello"
curl -fsS "$ng_url" >/dev/null || { echo "bench: nginx answers no 200" >&2; exit 1; }
for name in $gateways; do
  eval "port=\$gw_port_$name"
  for path in "/iiop/hello?hello" "/listed?hello"; do
    curl -fsS "http://127.0.0.1:$port$path" >/dev/null ||
      { echo "bench: gateway $name answers no 200 on $path" >&2; exit 1; }
  done
done

to_ms() { awk '{v=$1; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; printf "%.3f", v}' <<<"$1"; }

# One wrk run against url while measuring the web server's processes (a list) and the
# application's (a list): prints "req/s p50-ms p99-ms cpu-us/req switches/req errors
# web-cpu-us/req app-cpu-us/req web-switches/req app-switches/req".
measure() {
  local url=$1 conns=$2 web=$3 app=$4
  local threads=$(( conns < 4 ? conns : 4 ))
  local wt0 wc0 at0 ac0 wt1 wc1 at1 ac1 out
  # shellcheck disable=SC2086
  { wt0=$(cpu_ticks $web); wc0=$(ctx_switches $web); at0=$(cpu_ticks $app); ac0=$(ctx_switches $app); }
  out=$(wrk -t "$threads" -c "$conns" -d "${seconds}s" --latency "$url")
  # shellcheck disable=SC2086
  { wt1=$(cpu_ticks $web); wc1=$(ctx_switches $web); at1=$(cpu_ticks $app); ac1=$(ctx_switches $app); }
  local rps reqs p50 p99 errors
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  reqs=$(awk '/requests in/ {print $1}' <<<"$out")
  p50=$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")
  p99=$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")
  errors=$(awk '/Non-2xx|Socket errors/ {e=e $0 "; "} END {print (e == "" ? "none" : e)}' <<<"$out" | tr ' ' '_')
  awk -v r="$rps" -v n="$reqs" -v a="$p50" -v b="$p99" -v hz="$hz" -v e="$errors" \
    -v wt="$((wt1 - wt0))" -v at="$((at1 - at0))" -v wc="$((wc1 - wc0))" -v ac="$((ac1 - ac0))" \
    'function per(x) { return n > 0 ? x / n : 0 }
     BEGIN {printf "%s %s %s %.1f %.2f %s %.1f %.1f %.2f %.2f\n", r, a, b, per((wt + at) / hz * 1e6),
            per(wc + ac), e, per(wt / hz * 1e6), per(at / hz * 1e6), per(wc), per(ac)}'
}

# Warm every side up (connections, pools, caches).
for name in $gateways; do
  eval "port=\$gw_port_$name"
  wrk -t 2 -c 16 -d 2s "http://127.0.0.1:$port/iiop/hello?hello" >/dev/null
  wrk -t 2 -c 16 -d 2s "http://127.0.0.1:$port/listed?hello" >/dev/null
done
wrk -t 2 -c 16 -d 2s "$ng_url" >/dev/null
rss_start=$(rss_kb "$gw_server_fast")

echo "load: $(nproc) cores; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
head='%-22s %5s %10s %8s %8s %8s %7s %7s %7s %6s %6s %6s %7s\n'
# shellcheck disable=SC2059
for round in $(seq "$rounds"); do
  [ "$rounds" = 1 ] || echo "round $round"
  printf "$head" side conns req/s p50_ms p99_ms cpu_us/r web_us app_us cs/r web_cs app_cs ratio p99_rat
  for c in $conn_counts; do
    read -r n_rps n_p50 n_p99 n_cpu n_cs n_err n_wcpu n_acpu n_wcs n_acs \
      <<<"$(measure "$ng_url" "$c" "$(nginx_pids)" "$fcgi_pid")"
    printf "$head" "nginx+fastcgi" "$c" "$n_rps" "$n_p50" "$n_p99" "$n_cpu" "$n_wcpu" "$n_acpu" "$n_cs" "$n_wcs" "$n_acs" 1.00 1.00
    [ "$n_err" = none ] || echo "  errors: ${n_err//_/ }"
    for side in $sides; do
      case $side in
      on1) name=fast procs=one ;; on4) name=fast procs=four ;;
      off1) name=slow procs=one ;; off4) name=slow procs=four ;;
      orb1) name=orb procs=one ;; orb4) name=orb procs=four ;;
      *) echo "bench: unknown side $side" >&2; exit 1 ;;
      esac
      eval "port=\$gw_port_$name; server=\$gw_server_$name; watched=\$gw_${procs}_$name"
      path="/iiop/hello?hello"; [ "$procs" = four ] && path="/listed?hello"
      read -r g_rps g_p50 g_p99 g_cpu g_cs g_err g_wcpu g_acpu g_wcs g_acs \
        <<<"$(measure "http://127.0.0.1:$port$path" "$c" "$server" "$watched")"
      ratio=$(awk -v a="$g_rps" -v b="$n_rps" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
      pratio=$(awk -v a="$g_p99" -v b="$n_p99" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
      case $name in fast) label="gateway on" ;; slow) label="gateway off" ;; *) label="gateway orb" ;; esac
      label="$label $([ $procs = one ] && echo 1 || echo 4)svc"
      printf "$head" "$label" "$c" "$g_rps" "$g_p50" "$g_p99" "$g_cpu" "$g_wcpu" "$g_acpu" "$g_cs" "$g_wcs" "$g_acs" "$ratio" "$pratio"
      [ "$g_err" = none ] || echo "  errors: ${g_err//_/ }"
    done
  done
done
rss_end=$(rss_kb "$gw_server_fast")
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ZEBMaxCallsInFlight: ${BENCH_MAX_CALLS:-library default}"
echo "gateway on/off = fast path on/off (ZEBFastPath); orb = fast path on, Run over the ORB's client (ZEBOwnConnection=off); 1svc = one hello service process, 4svc = four behind a name list"
echo "nginx: worker_processes auto, keepalive 16 upstream connections per worker; FastCGI: one process, $fcgi_threads threads"
echo "olhttpd (fast path on) resident memory: start ${rss_start} kB, end ${rss_end} kB"
echo "(cpu_us/r and cs/r: CPU time and context switches per request of the server side, all its processes;"
echo " web_/app_: of the web server (olhttpd; nginx master and workers) and of the application"
echo " (the hello services; the FastCGI application) alone;"
echo " ratio = gateway / nginx requests per second; p99_rat = gateway / nginx p99 latency)"
