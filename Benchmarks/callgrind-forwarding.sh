#!/usr/bin/env bash
# Instructions of one parameter resolution through 8 nested calls, with and without its route
# text, read with callgrind.
#
#   Benchmarks/callgrind-forwarding.sh <path to KXBenchmarks>
#
# Builds nothing. Runs the Forwarding cases of ForwardingBenchmark.cpp under callgrind, counting
# only the measured ticks (TickForwardingTree); each case ticks a fixed 2000 times. One resolution
# is the per-tick difference to the baseline case divided by the 100 resolutions of a tick.
# The profiles stay in CALLGRIND_OUT_DIR (default: a new temporary folder).
set -euo pipefail

if [[ $# -ne 1 || ! -x "$1" ]]; then
  echo "usage: $0 <path to KXBenchmarks>" >&2
  exit 2
fi
benchmarks=$1
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
ticks=2000
resolutions=100
out_dir=${CALLGRIND_OUT_DIR:-$(mktemp -d -t callgrind-forwarding.XXXXXX)}
mkdir -p "$out_dir"

per_tick() {
  local case=$1
  local out="$out_dir/callgrind.$case.out"
  valgrind --tool=callgrind --toggle-collect='*TickForwardingTree*' --callgrind-out-file="$out" \
    "$benchmarks" --benchmark_filter="^Forwarding/$case/" >"$out_dir/$case.log" 2>&1 || {
    echo "Forwarding/$case failed, see $out_dir/$case.log" >&2
    exit 1
  }
  local total
  total=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
  echo $(( total / ticks ))
}

baseline=$(per_tick Baseline)
route=$(per_tick Route)
quiet=$(per_tick Quiet)
printf '%-10s %14s %18s\n' case instr/tick instr/resolution
printf '%-10s %14s %18s\n' Baseline "$baseline" -
printf '%-10s %14s %18s\n' Route "$route" "$(( (route - baseline) / resolutions ))"
printf '%-10s %14s %18s\n' Quiet "$quiet" "$(( (quiet - baseline) / resolutions ))"
echo "profiles: $out_dir"
