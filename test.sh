#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: a normal build and an
# address+undefined sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
export CTEST_OUTPUT_ON_FAILURE=1

run_build() {
  local dir=$1; shift
  echo "=== build ${dir} ==="
  cmake -S . -B "${dir}" -G Ninja "$@" >/dev/null
  cmake --build "${dir}" -j "${JOBS}"
  echo "=== tests ${dir} ==="
  ctest --test-dir "${dir}" -j "${JOBS}" --timeout 600
}

run_build build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DDVR_SANITIZE=ON -DDVR_BUILD_BENCH=OFF
echo "All tests passed."
