#!/usr/bin/env bash
# Installs what the build needs and a fresh machine may lack. Everything comes from Debian's packages.
set -euo pipefail

needed=()
command -v cmake >/dev/null || needed+=(cmake)
command -v ninja >/dev/null || needed+=(ninja-build)
command -v g++ >/dev/null || needed+=(g++)
[ -f /usr/include/gtest/gtest.h ] || needed+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || needed+=(libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || needed+=(libbenchmark-dev)
# kxbt-inspect's JSON export and page data.
[ -f /usr/include/nlohmann/json.hpp ] || needed+=(nlohmann-json3-dev)
# The decode fuzzer: clang 14 and its runtime libraries (libFuzzer, the sanitizers).
command -v clang++-14 >/dev/null || needed+=(clang-14)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || needed+=(libclang-rt-14-dev)

if [ ${#needed[@]} -gt 0 ]; then
  echo "installing: ${needed[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${needed[@]}"
fi

# The inspector page's browser test drives Debian's Chromium. It is not needed to build: when it
# cannot be installed, the test says so and is skipped.
if ! command -v chromium >/dev/null; then
  echo "installing: chromium"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  { $sudo_cmd apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq chromium; } ||
    echo "warning: chromium could not be installed; the inspector page's browser test will be skipped"
fi
