#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: a normal build and an
# address+undefined sanitizer build, and the core's threaded units under the
# thread sanitizer.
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
# The thread-heavy core units (queues, buffer pool, controller) also run
# under the thread sanitizer.
echo "=== build build/tsan (core tests) ==="
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVR_TSAN=ON -DDVR_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "${JOBS}" --target dvrcore_core_tests
echo "=== tests build/tsan ==="
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -L '^dvrcore_core$' -j "${JOBS}" --timeout 600
echo "All tests passed."
