#!/usr/bin/env bash
# Builds the snapshot decode fuzzer with clang 14 under AddressSanitizer and
# UndefinedBehaviorSanitizer, then fuzzes for the given number of seconds (default 30).
# New inputs go to build-fuzz/corpus, which later runs reuse; the seed corpus is only read.
# Extra arguments go to libFuzzer, e.g. -jobs=8 -workers=8.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
shift || true

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKX_SANITIZE=ON -DKX_BUILD_FUZZERS=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j 4 --target KXSnapshotDecodeFuzzer

# From inside build-fuzz, so that crash files and the logs of parallel jobs (fuzz-N.log) land there.
mkdir -p build-fuzz/corpus
cd build-fuzz
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./Fuzz/KXSnapshotDecodeFuzzer -max_total_time="$seconds" -print_final_stats=1 "$@" corpus ../Fuzz/Corpus/SnapshotDecode
