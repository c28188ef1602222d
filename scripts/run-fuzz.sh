#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (cmake -DDVR_FUZZ=ON, clang): first
# over its seed inputs and kept reproducers, then fuzzing for a bounded time.
#
#   scripts/run-fuzz.sh [build dir (build/fuzz)] [seconds per target (30)] [target name...]
#
# Inputs found along the way go to <build>/fuzz-corpus/<target> (kept between
# runs, outside the tree).  A failing input is saved as
# <build>/fuzz-artifacts/<target>/crash-...; once the fault is mended, copy it
# into tests/fuzz/<target>/repro/ so every build replays it from then on.
#
# FUZZ_SEED (default 1) fixes libFuzzer's random choices, so that a run
# from the same inputs goes the same way; FUZZ_SEED=0 draws a new seed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${2:-30}
shift $(( $# < 2 ? $# : 2 ))
wanted=("$@")

list="${build}/fuzz_targets.txt"
if [ ! -f "${list}" ]; then
  echo "error: ${list} not found (configure ${build} with -DDVR_FUZZ=ON and build fuzz_targets)" >&2
  exit 1
fi

# Targets run FUZZ_JOBS (default: the number of cores) at a time; each
# one's result is printed when it ends.
jobs=${FUZZ_JOBS:-$(nproc)}

run_one() {
  local prog=$1 dir=$2 name=$3
  local corpus="${build}/fuzz-corpus/${name}"
  local artifacts="${build}/fuzz-artifacts/${name}/"
  mkdir -p "${corpus}" "${artifacts}"
  local seeds=("${dir}/corpus")
  [ -d "${dir}/repro" ] && seeds+=("${dir}/repro")
  # The targets print what the code under test prints; only libFuzzer's own
  # lines and the sanitizers' reports are kept (-close_fd_mask=3).  An input
  # is a hang after 60 s, which a busy machine never takes for one.
  if ! "${prog}" -seed="${FUZZ_SEED:-1}" -max_total_time="${seconds}" -timeout=60 -rss_limit_mb=2048 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="${artifacts}" "${corpus}" "${seeds[@]}" \
      > "${build}/fuzz-${name}.log" 2>&1; then
    echo "=== fuzz ${name}: ${seconds} s: FAILED ==="
    tail -n 60 "${build}/fuzz-${name}.log"
    echo "error: fuzz target ${name} failed; input kept in ${artifacts}" >&2
    return 1
  fi
  echo "=== fuzz ${name}: ${seconds} s ==="
  grep -E "^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::new_units_added)" "${build}/fuzz-${name}.log" || true
}

failed=0
running=0
while read -r prog dir; do
  name=$(basename "${dir}")
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " =~ " ${name} " ]]; then continue; fi
  if [ "${running}" -ge "${jobs}" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "${prog}" "${dir}" "${name}" &
  running=$((running + 1))
done < "${list}"
while [ "${running}" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit ${failed}
