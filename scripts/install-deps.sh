#!/usr/bin/env bash
# Installs from Debian's packages what the asked-for purposes need and the machine lacks, saying why.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/install-deps.sh [--check] PURPOSE...

Installs from Debian's packages what each PURPOSE needs and this machine lacks, and nothing else.
Every purpose starts with the world's packages.

  world        build and run the world program and the example: cmake, a C++ compiler, CLI11
  inspector    kxbt-inspect, which reads the traces the programs write: nlohmann-json
  tests        the test suites and benchmarks: GoogleTest, GoogleMock, Google Benchmark,
               nlohmann-json (kxbt-inspect and its tests), valgrind (instruction counts)
  fuzzing      the snapshot decode fuzzer: clang 14 and its runtimes (libFuzzer, the sanitizers)
  page         the inspector page's build and browser test: Node.js, npm, Chromium, nlohmann-json
  live-view    the programs' live view: cpp-httplib, nlohmann-json
  compression  compressed traces: zstd
  everything   all of the above

  --check      install nothing: name what is missing and exit with status 1 if anything is
EOF
}

purposes_known=(world inspector tests fuzzing page live-view compression)

# One line per package: the purposes that need it, the Debian package, how to tell it is present,
# and why it is needed. A test starting with "/" is a file; "dpkg" asks dpkg; anything else is a command.
packages=(
  "world|cmake|cmake|configures and drives the build"
  "world|libcli11-dev|/usr/include/CLI/CLI.hpp|the programs' command lines"
  "tests|libgtest-dev|/usr/include/gtest/gtest.h|GoogleTest, the test suites"
  "tests|libgmock-dev|/usr/include/gmock/gmock.h|GoogleMock, the test suites' mocks"
  "tests|libbenchmark-dev|/usr/include/benchmark/benchmark.h|Google Benchmark, the benchmarks"
  "inspector tests page live-view|nlohmann-json3-dev|/usr/include/nlohmann/json.hpp|the JSON of kxbt-inspect, which also writes the pages, and of the live view"
  "tests|valgrind|valgrind|callgrind's instruction counts (Benchmarks/callgrind-*.sh)"
  "fuzzing|clang-14|clang++-14|the fuzzer's compiler"
  "fuzzing|libclang-rt-14-dev|dpkg|libFuzzer and the sanitizer runtimes"
  "page|nodejs|node|builds the inspector page and runs its browser test"
  "page|npm|npm|installs the page's build and test packages (Programs/Inspect/Page, Tests/Inspect/Page)"
  "page|chromium|chromium|the browser the page's browser test drives"
  "live-view|libcpp-httplib-dev|/usr/include/httplib.h|the HTTP server of the programs' live view (--serve)"
  "compression|libzstd-dev|/usr/include/zstd.h|zstd compression of trace files"
)
# Without these the rest still works: their tests say so and are skipped.
optional_packages=(chromium)

check_only=false
wanted=(world)
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    --check) check_only=true ;;
    everything) wanted+=("${purposes_known[@]}") ;;
    -*) echo "install-deps.sh: unknown option \"$arg\"" >&2; usage >&2; exit 2 ;;
    *)
      [[ " ${purposes_known[*]} " == *" $arg "* ]] || { echo "install-deps.sh: unknown purpose \"$arg\"" >&2; usage >&2; exit 2; }
      wanted+=("$arg")
      ;;
  esac
done
if [ ${#wanted[@]} -eq 1 ] && [[ " $* " != *" world "* ]]; then
  echo "install-deps.sh: say what to install for" >&2
  usage >&2
  exit 2
fi

# Each purpose once, in the order of the list above.
asked=()
for purpose in "${purposes_known[@]}"; do
  [[ " ${wanted[*]} " == *" $purpose "* ]] && asked+=("$purpose")
done
wanted=("${asked[@]}")
asked_text="$(IFS=,; echo "${wanted[*]}" | sed 's/,/, /g')"

is_wanted() {
  local purpose
  for purpose in $1; do
    [[ " ${wanted[*]} " == *" $purpose "* ]] && return 0
  done
  return 1
}

is_present() {
  local package="$1" test="$2"
  case "$test" in
    /*) [ -e "$test" ] ;;
    dpkg) dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ;;
    *) command -v "$test" >/dev/null ;;
  esac
}

# The compiler CMake will pick: CXX when set, otherwise the first of c++, g++ and clang++.
find_compiler() {
  local candidate
  if [ -n "${CXX:-}" ]; then
    command -v "$CXX" || true
    return
  fi
  for candidate in c++ g++ clang++; do
    if command -v "$candidate" >/dev/null; then
      echo "$candidate"
      return
    fi
  done
}

# Prints "<kind> <version>" of a compiler, kind g++ or clang.
compiler_version() {
  if "$1" --version 2>/dev/null | head -n 1 | grep -qi clang; then
    echo "clang $("$1" -dumpversion)"
  else
    echo "g++ $("$1" -dumpfullversion -dumpversion)"
  fi
}

missing=()
missing_optional=()
note() { printf '  %-20s %s: %s\n' "$1" "$2" "$3"; }

echo "install-deps.sh: the packages for $asked_text"
for entry in "${packages[@]}"; do
  IFS='|' read -r purposes package test why <<<"$entry"
  is_wanted "$purposes" || continue
  if is_present "$package" "$test"; then
    note "$package" "$why" "present"
  else
    note "$package" "$why" "missing"
    if [[ " ${optional_packages[*]} " == *" $package "* ]]; then
      missing_optional+=("$package")
    else
      missing+=("$package")
    fi
  fi
done
compiler="$(find_compiler)"
if [ -n "$compiler" ]; then
  note "$compiler" "the C++20 compiler" "present ($(compiler_version "$compiler"))"
elif [ -n "${CXX:-}" ]; then
  echo "install-deps.sh: CXX names the compiler \"$CXX\", which is not installed" >&2
  exit 1
else
  note "g++" "the C++20 compiler" "missing"
  missing+=(g++)
fi

if $check_only; then
  if [ ${#missing[@]} -gt 0 ] || [ ${#missing_optional[@]} -gt 0 ]; then
    echo "install-deps.sh: missing ${missing[*]} ${missing_optional[*]} (run without --check to install)"
    exit 1
  fi
elif [ ${#missing[@]} -gt 0 ] || [ ${#missing_optional[@]} -gt 0 ]; then
  command -v apt-get >/dev/null || {
    echo "install-deps.sh: no apt-get here; install the Debian packages ${missing[*]} ${missing_optional[*]} or their equivalents" >&2
    exit 1
  }
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps.sh: installing packages needs root or sudo" >&2; exit 1; }
    as_root=(sudo)
  fi
  "${as_root[@]}" apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps.sh: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#missing_optional[@]} -gt 0 ]; then
    echo "install-deps.sh: installing ${missing_optional[*]}"
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing_optional[@]}" ||
      echo "install-deps.sh: warning: ${missing_optional[*]} could not be installed; the tests that need them will be skipped"
  fi
  compiler="$(find_compiler)"
fi

# The sources use C++20 as g++ 12 and clang 14 implement it; CMake 3.24 is the oldest that configures them.
read -r kind version <<<"$(compiler_version "$compiler")"
case "$kind" in
  clang) minimum=14 ;;
  *) minimum=12 ;;
esac
if [ "${version%%.*}" -lt "$minimum" ]; then
  echo "install-deps.sh: $compiler is $kind $version; the project needs g++ 12 or clang 14 or newer (set CXX to one)" >&2
  exit 1
fi
cmake_version="$(cmake --version | head -n 1 | awk '{print $3}')"
if ! printf '3.24\n%s\n' "$cmake_version" | sort -V -C; then
  echo "install-deps.sh: cmake is $cmake_version; the project needs CMake 3.24 or newer" >&2
  exit 1
fi
echo "install-deps.sh: ready for $asked_text ($kind $version, cmake $cmake_version)"
