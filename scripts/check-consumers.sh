#!/usr/bin/env bash
# Builds and runs the two consumer games: one takes the library in with add_subdirectory, one finds
# an installed copy (installed into a temporary prefix) with find_package.
set -euo pipefail
cd "$(dirname "$0")/.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== consumer through add_subdirectory"
# Without GoogleTest or Google Benchmark: a game's build needs neither.
cmake -S Tests/Consumers/AddSubdirectory -B "$work/subdirectory" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
cmake --build "$work/subdirectory" -j 4
"$work/subdirectory/KXConsumerGame"

echo "== consumer through find_package"
cmake -S . -B "$work/library" -DCMAKE_BUILD_TYPE=Release \
  -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCHMARKS=OFF -DKX_BUILD_PROGRAMS=OFF
cmake --build "$work/library" -j 4
cmake --install "$work/library" --prefix "$work/prefix" >/dev/null
cmake -S Tests/Consumers/FindPackage -B "$work/package" -DCMAKE_PREFIX_PATH="$work/prefix"
cmake --build "$work/package" -j 4
"$work/package/KXConsumerGame"
