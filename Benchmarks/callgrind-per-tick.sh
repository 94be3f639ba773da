#!/usr/bin/env bash
# Instructions per steady-state tick of each benchmark shape, read with callgrind.
#
#   Benchmarks/callgrind-per-tick.sh <path to KXTickDriver> [shape ...]
#
# Builds nothing. For each shape (default: A B C D E W WI WD) the driver runs twice under
# callgrind, with a low and a high tick count; the difference of the two instruction totals divided by the
# difference of the counts is the cost of one tick, free of start-up, compile and shutdown.
# For shape D a tick is a round of 10,000 instance ticks, so it runs fewer rounds; its low count
# starts past round 4, whose first step trims every instance's trace storage once (the room the
# entering tick grew), so that the figure is the steady tick. W is one frame of the hosted world
# (10,000 brains at 20 Hz in a 60 Hz loop), W100K the same with 100,000 brains; WI and WD are
# rounds of one Advance per brain, not due and due for a decision, also reported per brain.
#
# Environment: LOW_TICKS / HIGH_TICKS (default 200 / 1200), LOW_ROUNDS_D / HIGH_ROUNDS_D
# (default 4 / 9), LOW_ROUNDS_W / HIGH_ROUNDS_W (default 2 / 7, for W, W100K, WI and WD; the
# world has run its trims before the first counted frame), CALLGRIND_OUT_DIR (default: a new
# temporary folder), DRIVER_FLAGS (passed to the driver after the tick count, e.g. --observe; not
# for the world shapes), SPLIT_FUNCTION (a function name as callgrind_annotate prints it, e.g.
# FBtInstanceDebug::CopySnapshot: the snapshot copy of every capture; each shape then also
# reports that function's inclusive instructions per tick and the tick without them). The
# profiles stay there for callgrind_annotate.
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1" ]]; then
  echo "usage: $0 <path to KXTickDriver> [shape ...]" >&2
  exit 2
fi
driver=$1
shift
shapes=("$@")
if [[ ${#shapes[@]} -eq 0 ]]; then
  shapes=(A B C D E W WI WD)
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

out_dir=${CALLGRIND_OUT_DIR:-$(mktemp -d -t callgrind-per-tick.XXXXXX)}
mkdir -p "$out_dir"

# Runs the driver under callgrind and prints the program's total instruction count.
total_instructions() {
  local shape=$1 ticks=$2
  local out="$out_dir/callgrind.$shape.$ticks.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$shape" "$ticks" ${DRIVER_FLAGS:-} \
    >"$out_dir/driver.$shape.$ticks.log" 2>&1 || {
    echo "KXTickDriver $shape $ticks failed, see $out_dir/driver.$shape.$ticks.log" >&2
    exit 1
  }
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

# The inclusive instructions of SPLIT_FUNCTION in a profile (0 when it never ran).
split_instructions() {
  local shape=$1 ticks=$2
  callgrind_annotate --inclusive=yes --threshold=100 "$out_dir/callgrind.$shape.$ticks.out" 2>/dev/null |
    awk -v name="$SPLIT_FUNCTION" '!found && index($0, ":" name "(") { gsub(",", "", $1); print $1; found = 1 } END { if (!found) print 0 }'
}

if [[ -n ${SPLIT_FUNCTION:-} ]]; then
  printf '%-6s %10s %10s %16s %16s %16s\n' shape low high instr/tick split/tick without/tick
else
  printf '%-6s %10s %10s %16s\n' shape low high instr/tick
fi
for shape in "${shapes[@]}"; do
  if [[ $shape == D || $shape == d ]]; then
    low=${LOW_ROUNDS_D:-4}
    high=${HIGH_ROUNDS_D:-9}
  elif [[ $shape == W* ]]; then
    low=${LOW_ROUNDS_W:-2}
    high=${HIGH_ROUNDS_W:-7}
  else
    low=${LOW_TICKS:-200}
    high=${HIGH_TICKS:-1200}
  fi
  low_total=$(total_instructions "$shape" "$low")
  high_total=$(total_instructions "$shape" "$high")
  per_tick=$(( (high_total - low_total) / (high - low) ))
  if [[ -n ${SPLIT_FUNCTION:-} ]]; then
    split_per_tick=$(( ($(split_instructions "$shape" "$high") - $(split_instructions "$shape" "$low")) / (high - low) ))
    printf '%-6s %10s %10s %16s %16s %16s\n' "$shape" "$low" "$high" "$per_tick" "$split_per_tick" "$(( per_tick - split_per_tick ))"
  else
    printf '%-6s %10s %10s %16s\n' "$shape" "$low" "$high" "$per_tick"
  fi
  if [[ $shape == D || $shape == d ]]; then
    printf '%-6s %38s\n' "" "($(( per_tick / 10000 )) per instance tick)"
  elif [[ $shape == WI || $shape == WD ]]; then
    printf '%-6s %38s\n' "" "($(( per_tick / 10000 )) per Advance)"
  elif [[ $shape == W ]]; then
    printf '%-6s %38s\n' "" "($(( per_tick / 10000 )) per brain per frame)"
  elif [[ $shape == W100K ]]; then
    printf '%-6s %38s\n' "" "($(( per_tick / 100000 )) per brain per frame)"
  fi
done
echo "profiles: $out_dir (callgrind_annotate $out_dir/callgrind.<shape>.<ticks>.out)"
