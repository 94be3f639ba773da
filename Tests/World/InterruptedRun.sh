#!/usr/bin/env bash
# A world run ended by a signal finishes its frame, prints its summary, leaves a trace that reads
# whole and exits with 128 + the signal's number.
# Arguments: the world program, kxbt-inspect, a scratch folder, the signal (INT or TERM).
set -u
program=$1 inspect=$2 folder=$3 signal=$4
case "$signal" in INT) expected=130 ;; TERM) expected=143 ;; *) echo "unknown signal $signal"; exit 1 ;; esac
mkdir -p "$folder"
trace="$folder/interrupted-$signal.kxtrace"
out="$folder/interrupted-$signal.txt"
rm -f "$trace" "$out"

fail() { echo "$1"; echo "--- the world printed:"; cat "$out"; exit 1; }

# An hour of game time: long enough that only the signal ends it.
"$program" --agents 2000 --seconds 3600 --trace "$trace" --trace-filter Guard_1 > "$out" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  grep -q '^\[' "$out" && break
  sleep 0.05
done
grep -q '^\[' "$out" || { kill -KILL "$pid"; fail "the world did not start within 30 s"; }
kill -"$signal" "$pid"
wait "$pid"
status=$?

[ "$status" -eq "$expected" ] || fail "exit status $status after SIG$signal; expected $expected"
grep -q "^\[[ 0-9.]*s\] SIG$signal: the run ends after this frame" "$out" || fail "no line says that SIG$signal ended the run"
grep -q "^  decision ticks  *[1-9]" "$out" || fail "no summary"
grep -q "^trace: [1-9][0-9]* snapshot packets (brains matching \"Guard_1\") written to $trace, [0-9]* bytes.*\$" "$out" || fail "the trace's last line is missing"
"$inspect" list "$trace" > "$folder/list-$signal.txt" 2>&1 || { cat "$folder/list-$signal.txt"; fail "kxbt-inspect list does not read the trace whole"; }
echo "SIG$signal: status $status, summary and a whole trace"
