#!/usr/bin/env bash
# Builds and runs the world as on a machine without the optional libraries, which CMake is told not to find.
set -euo pipefail
cd "$(dirname "$0")/.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every optional library the build looks for: the test framework, the benchmarks' library, JSON,
# compression and HTTP.
hidden=()
for package in GTest benchmark nlohmann_json zstd httplib; do
  hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON")
done

echo "== asking for the tests without GoogleTest must fail, naming the install command"
if cmake -S . -B "$work/asked" --no-warn-unused-cli "${hidden[@]}" -DKX_BUILD_TESTS=ON >"$work/asked.log" 2>&1; then
  echo "check-bare-machine.sh: KX_BUILD_TESTS=ON configured without GoogleTest" >&2
  exit 1
fi
grep -q "install-deps.sh tests" "$work/asked.log" || {
  cat "$work/asked.log"
  echo "check-bare-machine.sh: the configure error does not name the install command" >&2
  exit 1
}
grep -A3 "CMake Error" "$work/asked.log"

echo "== the default build without the optional libraries, then a short world"
cmake -S . -B "$work/bare" --no-warn-unused-cli "${hidden[@]}" | tee "$work/bare.log"
for part in "The test suites: off" "The benchmarks: off" "kxbt-inspect and its tests are skipped"; do
  grep -q "$part" "$work/bare.log" || { echo "check-bare-machine.sh: the configure did not say \"$part\"" >&2; exit 1; }
done
cmake --build "$work/bare" -j 4
"$work/bare/Programs/World/KXWorld" --seconds 5
