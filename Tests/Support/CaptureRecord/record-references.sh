#!/usr/bin/env bash
# Records the capture identity test's references at a commit of the runtime:
#
#   Tests/Support/CaptureRecord/record-references.sh COMMIT [SCRATCH]
#
# Checks COMMIT out in a scratch worktree, builds its world program and this folder's recorder
# against it, records the capture scenarios and a world run of 10 guards for 10 seconds, and
# writes both, zstd-compressed, to Tests/Diagnostics/Data/. The worktree is removed at the end.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 COMMIT [SCRATCH]" >&2
  exit 2
fi
commit=$1
scratch=${2:-$(mktemp -d)}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(git -C "$here" rev-parse --show-toplevel)
data="$repo/Tests/Diagnostics/Data"
tree="$scratch/tree"
jobs=${KX_RECORD_JOBS:-4}

git -C "$repo" worktree add --detach "$tree" "$commit"
trap 'git -C "$repo" worktree remove --force "$tree"' EXIT

cmake -S "$tree" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCHMARKS=OFF
cmake --build "$scratch/build" -j "$jobs" --target KXWorld
cmake -S "$here" -B "$scratch/recorder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_RUNTIME_DIR="$tree"
cmake --build "$scratch/recorder" -j "$jobs"

"$scratch/build/Programs/World/KXWorld" --agents 10 --seconds 10 --trace "$scratch/world.kxtrace" > "$scratch/world.log"
"$scratch/recorder/kxbt-capture-record" trace "$scratch/world.kxtrace" "$scratch/world-10-guards-10s.txt"
"$scratch/recorder/kxbt-capture-record" scenarios "$scratch/capture-scenarios.txt"
zstd -19 -q -f "$scratch/capture-scenarios.txt" -o "$data/capture-scenarios.txt.zst"
zstd -19 -q -f "$scratch/world-10-guards-10s.txt" -o "$data/world-10-guards-10s.txt.zst"
echo "recorded $(git -C "$repo" rev-parse --short "$commit") into $data"
