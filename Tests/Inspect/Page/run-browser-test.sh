#!/usr/bin/env bash
# Makes inspector pages from sample traces and drives them in the system's Chromium.
#   Tests/Inspect/Page/run-browser-test.sh BUILD_DIR [SCREENSHOT.png]
# The browser is KXBT_CHROMIUM, or chromium on PATH; without one the test is skipped, saying so.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run-browser-test.sh BUILD_DIR [SCREENSHOT.png]}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
screenshot="$(realpath -m "${2:-$work/inspector.png}")"

browser="${KXBT_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "SKIPPED: the inspector page's browser test: no chromium found (install Debian's chromium or set KXBT_CHROMIUM)"
  exit 0
fi

inspect="$build/Programs/Inspect/kxbt-inspect"
sample="$build/Programs/Inspect/kxbt-trace-sample"
"$sample" "$work/guards.kxtrace" --instances 3 --snapshots 60
"$inspect" html "$work/guards.kxtrace" -o "$work/guards.html"
"$inspect" export "$work/guards.kxtrace" --json > "$work/guards.jsonl"
"$sample" "$work/big.kxtrace" --instances 1 --snapshots 5 --extra-nodes 300
"$inspect" html "$work/big.kxtrace" -o "$work/big.html"

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
KXBT_PAGE="$work/guards.html" KXBT_EXPORT="$work/guards.jsonl" KXBT_BIG_PAGE="$work/big.html" \
  KXBT_CHROMIUM="$browser" KXBT_SCREENSHOT="$screenshot" node --test inspector-page.test.mjs
