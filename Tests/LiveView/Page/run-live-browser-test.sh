#!/usr/bin/env bash
# Runs the world with its live view and drives the live page in the system's Chromium.
#   Tests/LiveView/Page/run-live-browser-test.sh BUILD_DIR [SCREENSHOT_FOLDER]
# With a folder, the picture the README shows is written there: live-view.png (the world's tree at 1,400 px).
# The browser is KXBT_CHROMIUM, or chromium on PATH; without one, or with a world built without
# the live view, the test is skipped, saying so.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run-live-browser-test.sh BUILD_DIR [SCREENSHOT_FOLDER]}" && pwd)"
pictures=""
if [ -n "${2:-}" ]; then mkdir -p "$2" && pictures="$(realpath "$2")"; fi

browser="${KXBT_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
if [ -z "$browser" ] || [ ! -x "$browser" ]; then
  echo "SKIPPED: the live page's browser test: no chromium found (install Debian's chromium or set KXBT_CHROMIUM)"
  exit 0
fi
world="$build/Programs/World/KXWorld"
if [ ! -x "$world" ]; then
  echo "SKIPPED: the live page's browser test: $world is not built"
  exit 0
fi

work="$(mktemp -d)"
world_pid=""
cleanup() {
  if [ -n "$world_pid" ]; then kill "$world_pid" 2>/dev/null || true; wait "$world_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Long enough for every test below; the world is stopped when they are done.
"$world" --serve 127.0.0.1:0 --agents 20 --seconds 120 > "$work/world.out" 2>&1 &
world_pid=$!
url=""
for _ in $(seq 100); do
  url="$(grep -o 'live view at http://[^ ]*' "$work/world.out" | head -n 1 | cut -d' ' -f4 || true)"
  [ -n "$url" ] && break
  if ! kill -0 "$world_pid" 2>/dev/null; then
    if grep -q "has no live view" "$work/world.out"; then
      echo "SKIPPED: the live page's browser test: this build has no live view (install libcpp-httplib-dev)"
      world_pid=""
      exit 0
    fi
    cat "$work/world.out" >&2
    echo "the world ended before it served" >&2
    exit 1
  fi
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/world.out" >&2; echo "the world printed no live view address" >&2; exit 1; }

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
KXBT_LIVE_URL="$url" KXBT_CHROMIUM="$browser" KXBT_PICTURES="$pictures" node --test live-page.test.mjs
