# Shared pieces of the benchmark scripts, sourced after set -euo pipefail:
#   work        a scratch folder (prefix: $bench_prefix), removed at the end
#   pids        every process a script starts goes in; all are stopped by id at the end
#   free_port, wait_port PORT, rss_kb PID, cpu_ticks PID..., ctx_switches PID..., hz
work=$(mktemp -d "${TMPDIR:-/tmp}/${bench_prefix:-zebbench}.XXXXXX")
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
# CPU ticks (user + system) and context switches of the processes given, their threads summed.
cpu_ticks() { for p in "$@"; do awk '{print $14 + $15}' /proc/"$p"/stat; done | awk '{s += $1} END {print s}'; }
ctx_switches() {
  for p in "$@"; do cat /proc/"$p"/task/*/status 2>/dev/null; done |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s}'
}
hz=$(getconf CLK_TCK)
