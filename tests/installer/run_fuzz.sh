#!/bin/sh
# Runs a libFuzzer target for a bounded time in a private work folder.
# Usage: run_fuzz.sh FUZZER SEED_DIR SECONDS [LIBFUZZER FLAGS...]. Exits 77 (skipped)
# when there is no fuzzer; a finding exits 1 (libFuzzer's own 77 would read as skipped).
fuzzer=$1 seeds=$2 seconds=$3
shift 3
if [ -z "$fuzzer" ] || [ ! -x "$fuzzer" ]; then
  echo "fuzzer not built (clang missing): skipped"
  exit 77
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp "$seeds"/* "$work/corpus/"
cd "$work" || exit 1
# ASan options of the sanitizer build are meant for the project's own programs.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
  "$fuzzer" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 \
  -artifact_prefix="$work/" -print_final_stats=1 -error_exitcode=1 "$@" "$work/corpus"
rc=$?
if [ $rc -ne 0 ]; then
  for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$f" ] && { echo "reproducer $f:"; od -c "$f" | head -40; }
  done
fi
exit $rc
