#!/usr/bin/env bash
# Runs ./test.sh several times in a row on a machine kept busy by stress-ng,
# as a check that the tests hold on a loaded machine (whole-program tests
# included): board time waits for a starved firmware (platform/sim/sim_clock.h),
# so only a real fault may fail a run.
#
#   scripts/stress-test.sh [full|two-cores] [runs]
#
# full       (default) ./test.sh on every core, with `stress-ng --cpu <cores>`
#            beside it;
# two-cores  `taskset -c 0,1 ./test.sh`, with one `stress-ng --cpu 2` pinned to
#            the same two cores (STRESS_CORES=2,3 chooses two others, so
#            that checks on separate pairs of cores run at once).
# runs       how many runs in a row (default 3); the first failing run ends
#            the check.
#
# Each run's output is kept in build/stress/<mode>-<n>.log; a line per run
# gives its wall time and result.  Environment for ./test.sh (JOBS,
# FUZZ_SECONDS, ...) is passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-full}
runs=${2:-3}
case "${mode}" in
  full | two-cores) ;;
  *)
    echo "usage: $0 [full|two-cores] [runs]" >&2
    exit 2
    ;;
esac
./scripts/install-deps.sh
mkdir -p build/stress

stress_pid=""
stop_stress() {
  if [ -n "${stress_pid}" ]; then
    kill "${stress_pid}" 2>/dev/null || true
    wait "${stress_pid}" 2>/dev/null || true
    stress_pid=""
  fi
}
trap stop_stress EXIT

if [ "${mode}" = full ]; then
  stress-ng --cpu "$(nproc)" --quiet &
  stress_pid=$!
  run=(./test.sh)
else
  cores=${STRESS_CORES:-0,1}
  taskset -c "${cores}" stress-ng --cpu 2 --quiet &
  stress_pid=$!
  run=(taskset -c "${cores}" ./test.sh)
fi

for n in $(seq 1 "${runs}"); do
  log="build/stress/${mode}-${n}.log"
  start=${SECONDS}
  if "${run[@]}" > "${log}" 2>&1; then
    echo "${mode} run ${n}: passed in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s (${log})"
  else
    echo "${mode} run ${n}: FAILED after $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s (${log})"
    grep -E '^=== |\*\*\*Failed|FAILED|the firmware was starved' "${log}" | tail -n 40
    exit 1
  fi
  # A starved firmware is no failure, but it is worth seeing.
  grep -h 'the firmware was starved' "${log}" | head -n 5 || true
done
echo "${mode}: ${runs} of ${runs} runs passed"
