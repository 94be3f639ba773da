#!/usr/bin/env bash
# Makes inspector pages from sample traces and a world run and drives them in the system's Chromium.
#   Tests/Inspect/Page/run-browser-test.sh BUILD_DIR [SCREENSHOT_FOLDER]
# With a folder, the pictures the README shows are written there: inspector.png (the world's tree
# at 1,400 px) and inspector-300-nodes.png (a 300-node tree as Fit shows it).
# The browser is KXBT_CHROMIUM, or chromium on PATH; without one the test is skipped, saying so.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run-browser-test.sh BUILD_DIR [SCREENSHOT_FOLDER]}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pictures="$(realpath -m "${2:-$work/pictures}")"
mkdir -p "$pictures"

browser="${KXBT_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "SKIPPED: the inspector page's browser test: no chromium found (install Debian's chromium or set KXBT_CHROMIUM)"
  exit 0
fi

inspect="$build/Programs/Inspect/kxbt-inspect"
sample="$build/Programs/Inspect/kxbt-trace-sample"
world="$build/Programs/World/KXWorld"
"$sample" "$work/guards.kxtrace" --instances 3 --snapshots 60
"$inspect" html "$work/guards.kxtrace" -o "$work/guards.html"
"$inspect" export "$work/guards.kxtrace" --json > "$work/guards.jsonl"
"$sample" "$work/big.kxtrace" --instances 1 --snapshots 40 --extra-nodes 300
"$inspect" html "$work/big.kxtrace" -o "$work/big.html"
"$inspect" export "$work/big.kxtrace" --json > "$work/big.jsonl"
# More snapshots than the result strip has pixels.
"$sample" "$work/long.kxtrace" --instances 1 --snapshots 1500
"$inspect" html "$work/long.kxtrace" -o "$work/long.html"
"$inspect" export "$work/long.kxtrace" --json > "$work/long.jsonl"
# Guard 4 of the world, the first to raise an alarm, and its neighbours.
"$world" --seconds 4 --trace "$work/world.kxtrace" --trace-filter Guard_4 > /dev/null
"$inspect" html "$work/world.kxtrace" -o "$work/world.html" 2> /dev/null
"$inspect" export "$work/world.kxtrace" --json > "$work/world.jsonl"

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
KXBT_PAGE="$work/guards.html" KXBT_EXPORT="$work/guards.jsonl" KXBT_BIG_PAGE="$work/big.html" KXBT_BIG_EXPORT="$work/big.jsonl" \
  KXBT_LONG_PAGE="$work/long.html" KXBT_LONG_EXPORT="$work/long.jsonl" \
  KXBT_WORLD_PAGE="$work/world.html" KXBT_WORLD_EXPORT="$work/world.jsonl" \
  KXBT_CHROMIUM="$browser" KXBT_PICTURES="$pictures" node --test inspector-page.test.mjs
