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

if [ ${#needed[@]} -gt 0 ]; then
  echo "installing: ${needed[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${needed[@]}"
fi
