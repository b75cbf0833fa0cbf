#!/usr/bin/env bash
# Slow readers against olhttpd: READERS clients (default 200) each take a 64 MB static file
# at RATE bytes per second (default 8192), more of them than the server's MaxThreads (16).
# Meanwhile, for SECONDS (default 20), a static file and a gateway request (/iiop/hello,
# the fast path's hello service) are asked for every half second; the script prints their answer times and what
# the held connections cost the server: resident memory, kernel socket memory (the server's
# sockets, from ss) and CPU time, each per held connection.
#
#   bench/host_slow_readers.sh [BUILD_DIR] [SECONDS]
#
# Environment: READERS, RATE; READER_MSS (e.g. 1024) makes the readers announce a small
# segment size, which keeps the kernel's send buffers (and the machine's memory) small;
# BEFORE_BUILD names a second build folder measured the same way after the first.
#
# Everything listens on 127.0.0.1 only and is stopped by process id at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-20}
readers=${READERS:-200}
rate=${RATE:-8192}
mss=${READER_MSS:-0}
before=${BEFORE_BUILD:+$(cd "$BEFORE_BUILD" && pwd)}
for tool in curl python3 ss; do
  command -v $tool >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done

bench_prefix=slowbench
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
# Kernel memory of the server's established sockets on port (send and receive queues), KB.
socket_kb() {
  ss -tmnH state established "( sport = :$1 )" |
    { grep -o 'skmem:([^)]*)' || true; } | tr ',()' '   ' |
    awk '{for (i = 2; i <= NF; ++i) if ($i ~ /^[rw][0-9]/ || $i ~ /^f[0-9]/) s += substr($i, 2)} END {printf "%d", s / 1024}'
}

mkdir -p "$work/docs"
truncate -s 64M "$work/docs/big.bin"
echo "hello world" > "$work/docs/hello.txt"

# The readers: each connection asks for the file, then takes rate/4 bytes every 250 ms.
# They read until told to stop (SIGTERM), then say how much they got.
cat > "$work/readers.py" <<'PY'
import signal, socket, sys, time
port, count, rate, mss = (int(a) for a in sys.argv[1:5])
stop = []
signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
socks = []
for _ in range(count):
    s = socket.socket()
    if mss:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, mss)
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: bench\r\n\r\n")
    s.setblocking(False)
    socks.append(s)
print("connected", flush=True)
got, ended = 0, 0
while not stop:
    for s in socks:
        try:
            n = len(s.recv(rate // 4))
            got += n
            ended += n == 0
        except BlockingIOError:
            pass
    time.sleep(0.25)
print(f"received {got} bytes, {ended} ended", flush=True)
PY

# run NAME BUILD: one server, its readers and the probes.
run() {
  local name=$1 bin=$2/bin lib=$2/lib
  local port inst=$work/$name/https-bench
  port=$(free_port)
  mkdir -p "$inst/config" "$inst/logs" "$work/$name/zeb/NameService"
  cat > "$inst/config/server.conf" <<CONF
Port $port
Address 127.0.0.1
ServerID bench
DocumentRoot $work/docs
MaxThreads 16
LogDegree 3
CONF
  gateway_obj_conf "$lib" "" "NameTrans fn=\"document-root\" root=\"$work/docs\"" \
    > "$inst/config/obj.conf"
  "$bin/olhttpd" -d "$inst/config" >"$work/$name/olhttpd.out" 2>&1 &
  local server=$!; pids+=("$server")
  wait_port "$port" || { cat "$work/$name/olhttpd.out" >&2; exit 1; }
  OL_SERVER_ROOT=$work/$name OL_SERVER_ID=none \
    "$bin/fastpath_test_service" hello "127.0.0.1:$port" >"$work/$name/hello.out" 2>&1 &
  local service=$!; pids+=("$service")
  for _ in $(seq 200); do grep -q registered "$work/$name/hello.out" 2>/dev/null && break; sleep 0.05; done
  local static="http://127.0.0.1:$port/hello.txt" gateway="http://127.0.0.1:$port/iiop/hello?hello"
  curl -fsS -o /dev/null "$static" && curl -fsS -o /dev/null "$gateway" ||
    { echo "bench: $name does not answer" >&2; exit 1; }
  sleep 1
  local rss0 kb0 t0
  rss0=$(rss_kb "$server"); kb0=$(socket_kb "$port")

  python3 "$work/readers.py" "$port" "$readers" "$rate" "$mss" >"$work/$name/readers.out" &
  local rpid=$!; pids+=("$rpid")
  for _ in $(seq 200); do grep -q connected "$work/$name/readers.out" && break; sleep 0.05; done
  sleep 1
  t0=$(cpu_ticks "$server")
  local start=$SECONDS probes=$work/$name/probes
  : >"$probes"
  while (( SECONDS - start < seconds )); do
    for url in "$static" "$gateway"; do
      echo "$([ "$url" = "$static" ] && echo static || echo gateway) $(curl -s -o /dev/null --max-time 10 \
        -w '%{http_code} %{time_total}' "$url" || true)" >>"$probes"
    done
    sleep 0.5
  done
  local t1 rss1 kb1 elapsed=$(( SECONDS - start ))
  t1=$(cpu_ticks "$server"); rss1=$(rss_kb "$server"); kb1=$(socket_kb "$port")
  kill -TERM "$rpid"
  wait "$rpid" || true

  echo "== $name ($2): $readers readers at $rate B/s, MaxThreads 16, ${elapsed}s of probes"
  for kind in static gateway; do
    awk -v k="$kind" '$1 == k {print ($2 == 200 ? "ok" : "bad"), $3}' "$probes" | sort -k2 -n |
      awk -v k="$kind" '{n++; if ($1 == "bad") bad++; t[n] = $2}
        END {printf "  %-8s %3d asked, %3d failed or late (10 s), answer time p50 %.3f s, max %.3f s\n",
             k, n, bad, t[int((n + 1) / 2)], t[n]}'
  done
  echo "  readers: $(cat "$work/$name/readers.out" | tail -1)"
  awk -v r0="$rss0" -v r1="$rss1" -v k0="$kb0" -v k1="$kb1" -v t="$((t1 - t0))" -v hz="$hz" \
      -v n="$readers" -v s="$elapsed" 'BEGIN {
    printf "  per held connection: %.1f KB resident, %.0f KB kernel socket memory, %.3f ms CPU per second\n",
      (r1 - r0) / n, (k1 - k0) / n, t / hz * 1000 / n / s
    printf "  server in all: %+d KB resident, %d KB socket memory, %.1f%% of a core\n", r1 - r0, k1, t / hz * 100 / s }'
  kill "$server" "$service" 2>/dev/null || true
}

echo "load: $(nproc) cores; load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
run after "$build"
[ -z "$before" ] || run before "$before"
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
