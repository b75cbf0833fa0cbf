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

# gateway_obj_conf LIB [INIT_PARAMS] [NAMETRANS] [OBJECTS]: prints an olhttpd obj.conf that
# loads the gateway from LIB/libULMiiop10.so and sends /iiop to IIOPexec and /NameService* to
# IIOPNameService. INIT_PARAMS are appended to the IIOPinit line (begin them with a space);
# NAMETRANS lines come after the gateway's in the default object, before its Service
# fn="send-file"; OBJECTS (whole <Object> blocks) come after the gateway's objects.
gateway_obj_conf() {
  local lib=$1 init=${2:-} nametrans=${3:-} objects=${4:-}
  cat <<CONF
Init fn="load-modules" shlib="$lib/libULMiiop10.so" funcs="IIOPinit,IIOPexec,IIOPNameService"
Init fn="IIOPinit" LateInit="yes"$init

<Object name="default">
NameTrans fn="pfx2dir" from="/iiop" dir="/iiop" name="iiopexec"
NameTrans fn="assign-name" from="/NameService*" name="iiopnameservice" stop=""
${nametrans:+$nametrans
}Service fn="send-file"
</Object>

<Object name="iiopexec">
Service fn="IIOPexec"
</Object>

<Object name="iiopnameservice">
Service fn="IIOPNameService"
</Object>
CONF
  [ -z "$objects" ] || printf '\n%s\n' "$objects"
}
