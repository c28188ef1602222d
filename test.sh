#!/usr/bin/env bash
# Installs what is needed, checks the formatting (scripts/format.sh) and that
# product code includes no test-only header (scripts/check-testing-includes.sh),
# builds and runs every test: a normal build, an address+undefined sanitizer
# build (clang), the fuzz targets (clang, libFuzzer), thread-heavy tests under
# the thread sanitizer, and the board build (32-bit ARM) with its tests run
# under qemu-arm.  The next builds run beside each stage's tests, at the lowest
# priority.  The end counts the tests that skipped and gives their reasons.
set -euo pipefail
cd "$(dirname "$0")"
# Each stage's heading carries the time since the start and the processor
# time of the commands this script waited for so far (user + system; a
# build beside the tests counts once it is waited for).  `times` runs in
# this shell: a subshell would report its own children.
TIMES_FILE=$(mktemp)
trap 'rm -f "${TIMES_FILE}"' EXIT
stage() {
  times > "${TIMES_FILE}"
  # The second line: the waited-for children's user and system time, e.g. 12m3.5s.
  local cpu
  cpu=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; ++i) { split($i, a, /[ms]/); s += a[1] * 60 + a[2] } printf "%d", s }' \
    "${TIMES_FILE}")
  echo "=== $1 === [$((SECONDS / 60)) min $((SECONDS % 60)) s, processors ${cpu} s]"
}
./scripts/install-deps.sh

# The trees and the whole-program tests' sandboxes need room: one test alone
# writes a DVD's worth (about 5 GiB), the build trees take about 8 GiB.
echo "free space: $(df -h --output=avail . | tail -n 1) here, $(df -h --output=avail "${TMPDIR:-/tmp}" | tail -n 1) in ${TMPDIR:-/tmp}"

stage "format"
./scripts/format.sh --check

stage "test-only headers"
./scripts/check-testing-includes.sh

JOBS=${JOBS:-$(nproc)}
# The whole-program tests spend most of their time waiting on the simulated
# board's clock (about a fifth of a processor each: 1,207 processor seconds
# in 5,355 test seconds on eight cores): twice as many tests as cores run
# at once, and at least eight.
CTEST_JOBS=${CTEST_JOBS:-$((JOBS * 2 > 8 ? JOBS * 2 : 8))}
export CTEST_OUTPUT_ON_FAILURE=1
# Every test program appends the tests it skipped (GTEST_SKIP), each with its
# reason, to the file DVR_TEST_SKIPS names (tests/support/test_main.cpp): a
# stage's to build/<tree>/skipped.log, summed up at the end.
skip_log() {  # the tree: its file, emptied
  rm -f "$1/skipped.log"
  echo "$PWD/$1/skipped.log"
}

mkdir -p build
# Configures and builds a tree in the foreground: the folder, the targets
# (all when empty), then cmake's arguments.
build_tree() {
  local dir=$1 targets=$2; shift 2
  stage "build ${dir}"
  cmake -S . -B "${dir}" -G Ninja "$@" >/dev/null
  cmake --build "${dir}" -j "${JOBS}" ${targets:+--target ${targets}}
}
# The next trees build beside a stage's tests (the whole-program tests
# mostly wait on the simulated board's clock), at the lowest priority, their
# output in build/<name>.log, shown when the build fails.
start_builds() {  # name, then the commands as one string each
  local name=$1; shift
  echo "(building ${name} beside the tests: build/${name}.log)"
  (
    set -e
    # The commands take this shell's priority, which finish_builds raises.
    renice -n 19 -p "${BASHPID}" > /dev/null
    for c in "$@"; do bash -c "${c}"; done
  ) > "build/${name}.log" 2>&1 &
  bg_pid=$!
  bg_name=${name}
}
# Once the tests are done the build is all there is to wait for: it goes on
# at the normal priority (beside other work at that priority, e.g.
# scripts/stress-test.sh's, the lowest would leave it almost no processor).
renice_tree() {
  local child
  for child in $(pgrep -P "$1" || true); do renice_tree "${child}"; done
  renice -n 0 -p "$1" > /dev/null 2>&1 || true
}
finish_builds() {
  stage "build ${bg_name} (done beside the tests)"
  renice_tree "${bg_pid}"
  if ! wait "${bg_pid}"; then
    tail -n 80 "build/${bg_name}.log"
    echo "error: building ${bg_name} failed (build/${bg_name}.log)" >&2
    exit 1
  fi
}
# The whole-program tests (label "dvrcore") mostly wait on the simulated
# board's clock: they run CTEST_JOBS at once beside the other tests, JOBS at
# once; their output follows the others'.  The second argument chooses among
# the other tests by label (ctest -L, all when empty), further ones among the
# whole-program tests (ctest -R, -E).  UNIT_JOBS, when set, is how many of
# the others run at once.
run_tests() {
  local dir=$1 labels=${2:-} failed=0 unit_jobs=${UNIT_JOBS:-${JOBS}}
  shift 2
  stage "tests ${dir}"
  # Listing the tests first brings every program's test list up to date
  # once: the two runs below would otherwise both rewrite a changed one.
  ctest --test-dir "${dir}" -N > /dev/null
  local skips
  skips=$(skip_log "${dir}")
  DVR_TEST_SKIPS=${skips} ctest --test-dir "${dir}" -L '^dvrcore$' "$@" -j "${CTEST_JOBS}" --timeout 600 \
    > "${dir}/programs.log" 2>&1 &
  local programs=$!
  DVR_TEST_SKIPS=${skips} ctest --test-dir "${dir}" -LE '^dvrcore$' ${labels:+-L "${labels}"} -j "${unit_jobs}" \
    --timeout 600 || failed=1
  wait "${programs}" || failed=1
  stage "whole-program tests ${dir} (beside the others)"
  cat "${dir}/programs.log"
  return "${failed}"
}

# The trees share one folder of the simulated codec's camera clips: made
# once, with the variants the tests ask for.
MEDIA="-DDVR_SIM_MEDIA_DIR=$PWD/build/sim_media"
# The test trees carry line tables only (-g1: file, line and function in
# every report and back trace, no variables): full debugging records were
# about a fifth of the builds' processor time.  Each tree keeps its
# optimisation.
line_tables() {  # build type, optimisation, debugging level: cmake arguments
  local flags="$2 $3"
  [ "$1" = Debug ] || flags+=" -DNDEBUG"
  echo "-DCMAKE_BUILD_TYPE=$1 '-DCMAKE_C_FLAGS_${1^^}=${flags}' '-DCMAKE_CXX_FLAGS_${1^^}=${flags}'"
}
# The normal tree builds what the whole-program tests run (the recorder's
# programs and tools, the Windows installer) and the benchmarks.  Every
# whole-program road runs once: under the address and undefined-behaviour
# sanitizers, but for the longest repeats of a road that a shorter test also
# drives there (HOST_PROGRAMS below), which run in this tree.  The unit tests
# run in the sanitizer tree, and the board's choice of them at the board's
# optimisation under the emulator.  The Windows installer's tests run here
# (the other trees do not make the Windows programs).  Running the roads in
# this tree too repeated the sanitizer run on faster code (441 processor
# seconds).
HOST_ARGS="$(line_tables RelWithDebInfo -O2 -g1) ${MEDIA}"
HOST_TARGETS="dvrcore_tests tools_codecinst_tests benches"
# The fuzz targets' replays (their seeds and reproducers, once) are not built
# here: the fuzz build runs the same inputs under the same sanitizers first.
# The sanitizer tree is clang's: it builds in under three quarters of gcc's
# processor time (537 against 736 s; the normal, thread-sanitizer and board
# trees are gcc's).
ASAN_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(line_tables Debug '' -g1) -DDVR_SANITIZE=ON \
  -DDVR_BUILD_BENCH=OFF -DDVR_FUZZ_REPLAYS=OFF ${MEDIA}"
# Fuzzing: every target in tests/fuzz built with clang's libFuzzer and the
# address and undefined sanitizers (-O1, line tables: the flags fuzzing
# services build with), run over its seeds and reproducers, then fuzzed for
# FUZZ_SECONDS each (below), as many targets at once as there are cores.
FUZZ_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(line_tables RelWithDebInfo -O1 -gline-tables-only) \
  -DDVR_FUZZ=ON -DDVR_BUILD_TESTS=OFF -DDVR_BUILD_BENCH=OFF -DDVR_HOST_SIM=OFF"
# Thread-heavy tests also run under the thread sanitizer: only the programs
# listed here are built (some from the files of the listed suites alone:
# tests/CMakeLists.txt), and only the listed tests run ("program:filter").
# The disk writer's death test forks with threads running and its child
# starts the writer's threads, which the thread sanitizer cannot follow.
TSAN_TESTS=(
  "dvrcore_storage_db_tests:DbConcurrency.*"
  "dvrcore_storage_index_tests:IndexConcurrency.*"
  "dvrcore_core_util_tests:*"
  "dvrcore_core_conf_tests:*"
  "dvrcore_core_logs_tests:*"
  "dvrcore_core_tests:*"
  "dvrcore_core_app_tests:*"
  "dvrcore_hal_tests:hal_codec_test.*:hal_decoder_test.*:CodecWatchdog.*:SerialTest.*:SkbdTest.*:PtzTest.*"
  "dvrcore_av_tests:*-avwriter_disk_test.AStreamWriteFailingWithEioHalts"
  "dvrcore_backup_tests:BackupControl.*:BackupCopy.InterruptsEndAtTheNextIframe"
  "dvrcore_net_tests:*-NetRealTools.*"
  "dvrcore_osd_tests:draw_test.ThreadsShareTheEngine:draw_test.ClearScreenWaitsUntilThePopupSlotIsEmpty:live_thread_test.TheThreadRunsUntilStopped"
)
TSAN_TARGETS=""
for t in "${TSAN_TESTS[@]}"; do TSAN_TARGETS+=" ${t%%:*}"; done
TSAN_ARGS="$(line_tables RelWithDebInfo -O1 -g1) -DDVR_TSAN=ON -DDVR_BUILD_BENCH=OFF ${MEDIA}"
# The board build: every program cross-built for ARM with the board platform,
# the chosen tests linked with the simulated board and run under the emulator.
ARM_ARGS="-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-arm-linux-gnueabi.cmake $(line_tables RelWithDebInfo -O2 -g1) \
  -DDVR_BUILD_BENCH=OFF ${MEDIA}"
# Under the emulator run the tests of what the board's 32-bit sizes, its
# unsigned char, its 32-bit time and its atomics can change: the platform,
# the driver, the records, files and packets of every layer, the
# controller's times, the board's tools and the parsers' replayed inputs.
# The screens' drawing (osd, menu), the simulated board's own tests and the
# Windows installer's tests run in the host and sanitizer builds only: under
# the emulator they were most of the stage's time, on code whose results do
# not hang on the word size.
ARM_TEST_LABELS=(platform drivers_codecdrv dvrcore_core_util dvrcore_core_conf dvrcore_core_logs dvrcore_hal
  dvrcore_storage dvrcore_storage_db dvrcore_storage_index dvrcore_core dvrcore_core_app dvrcore_av dvrcore_backup
  dvrcore_net dvrcore_bdb tools_hddwarden tools_logpeek tools_splashdraw)
ARM_TARGETS="dvrcore dvrcore_bdb hddwarden splashdraw logpeek dvrcore_tests fuzz_replays"
for l in "${ARM_TEST_LABELS[@]}"; do ARM_TARGETS+=" ${l}_tests"; done
ARM_LABELS="^($(IFS='|'; echo "${ARM_TEST_LABELS[*]}")|fuzz_replay)\$"

# The whole-program tests that run in the normal tree, not under the
# sanitizers: the longest repeats of a road a shorter test also drives there
# (the four-camera search: the other searches play; fast play pressed over
# and over and single steps: the keys drive a search; the copy key's backup:
# the backups to sticks; the hour of Berkeley DB files: its backups; the
# previous month's calendar and the schedule's hour), the screen-mode
# variants of a road (one mode runs under the sanitizers), and the record
# modes' roads that judge board seconds against commands sent on time (a
# sanitizer build lags by seconds: they skip there).
HOST_PROGRAMS='^(DvrcoreSearch\.FourCameras|DvrcorePlayControl\.(FfAndFb|SingleSteps)|backup_screen_program\.CopyKey'
HOST_PROGRAMS+='|DvrcoreBdb\.RecordsAcrossAnHour|DvrcoreSearchCalendarPreviousMonth\.|DvrcoreSchedule\.'
HOST_PROGRAMS+='|DvrcoreRecordModes\.(AlarmAndMotionRecordUntilThePostTime|AlarmRecordsThePreEventSpan|VideoLossKeepsThePreEvent)'
HOST_PROGRAMS+='|ScreenModes/play_screen\..*/(ntsc720x480|ntsc640x480|pal800x600)'
HOST_PROGRAMS+='|ScreenModes/DvrcoreSearchCalendar\..*/(ntsc640x480|pal800x600))'
eval "build_tree build/host \"${HOST_TARGETS}\" ${HOST_ARGS}"
start_builds asan "cmake -S . -B build/asan -G Ninja ${ASAN_ARGS} >/dev/null" "cmake --build build/asan -j ${JOBS}"
run_tests build/host '^tools_codecinst$' -R "${HOST_PROGRAMS}"
finish_builds

start_builds "fuzz+tsan" \
  "cmake -S . -B build/fuzz -G Ninja ${FUZZ_ARGS} >/dev/null" "cmake --build build/fuzz -j ${JOBS} --target fuzz_targets" \
  "cmake -S . -B build/tsan -G Ninja ${TSAN_ARGS} >/dev/null" "cmake --build build/tsan -j ${JOBS} --target ${TSAN_TARGETS}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build/asan "" -E "${HOST_PROGRAMS}"
finish_builds

start_builds arm "cmake -S . -B build/arm -G Ninja ${ARM_ARGS} >/dev/null" \
  "cmake --build build/arm -j ${JOBS} --target ${ARM_TARGETS}"
stage "fuzz build/fuzz"
# Thirty seconds a target on eight cores; as much wall time in all on fewer
# (at least five seconds a target).  A run from a clean tree starts from the
# seeds with a fixed random seed, so it repeats the last run's search on
# unchanged code.
FUZZ_SECONDS=${FUZZ_SECONDS:-$((JOBS >= 8 ? 30 : JOBS * 30 / 8 > 5 ? JOBS * 30 / 8 : 5))}
FUZZ_JOBS=${JOBS} scripts/run-fuzz.sh build/fuzz "${FUZZ_SECONDS}"
stage "tests build/tsan"
# Some programs are built from the files of their chosen suites only
# (tests/CMakeLists.txt): a filter that runs no test is an error.  The
# programs run here as CTest runs them: their main gives them the same PATH.
TSAN_SKIPS=$(skip_log build/tsan)
for t in "${TSAN_TESTS[@]}"; do
  DVR_TEST_SKIPS=${TSAN_SKIPS} TSAN_OPTIONS=halt_on_error=1 "build/tsan/tests/${t%%:*}" --gtest_filter="${t#*:}" |
    tee build/tsan/last.log
  if ! grep -q '^\[  PASSED  \] [1-9]' build/tsan/last.log; then
    echo "error: ${t}: no test ran" >&2
    exit 1
  fi
done
finish_builds
# Under the emulator: the unit tests chosen above (the 32-bit board's sizes,
# its unsigned char, its atomics, and the emulator's slowness for races), and
# the whole-program tests the board build makes: those of the start-up and
# the records it writes (tests/CMakeLists.txt).  The other whole-program
# tests drive the same code as in the host and sanitizer builds, and in real
# time under the emulator they were most of this stage.  The unit tests run
# two a core: under the emulator much of their time went to waits (the
# storage scans' seconds, the tests' timed waits), which left the processors
# idle at the end of the run.
UNIT_JOBS=$((JOBS * 2)) run_tests build/arm "${ARM_LABELS}"

stage "board programs"
board_progs=(build/arm/dvrcore/dvrcore)
board_progs+=($(find build/arm/dvrcore build/arm/tools -type f \
  \( -name dvrcore_bdb -o -name hddwarden -o -name splashdraw -o -name logpeek \) 2>/dev/null | sort))
for prog in "${board_progs[@]}"; do
  desc=$(file -b "${prog}")
  echo "${prog}: ${desc}"
  case "${desc}" in
    "ELF 32-bit LSB"*", ARM, EABI5"*) ;;
    *) echo "error: ${prog} is not a 32-bit ARM executable" >&2; exit 1 ;;
  esac
done
stage "end"
# The skipped tests, a line for each tree and reason: "tree: tests: reason".
skipped=$(for dir in build/host build/asan build/tsan build/arm; do
  [ ! -f "${dir}/skipped.log" ] || sort -u "${dir}/skipped.log" | sed "s|^|${dir}\t|"
done | awk -F '\t' '
  {
    key = $1 FS $3
    if (key in tests) tests[key] = tests[key] ", " $2
    else { order[++n] = key; tests[key] = $2 }
  }
  END {
    if (NR == 0) { print "none skipped."; exit }
    printf "%d skipped:\n", NR
    for (i = 1; i <= n; ++i) { split(order[i], f, FS); printf "  %s: %s: %s\n", f[1], tests[order[i]], f[2] }
  }')
echo "All tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s; ${skipped}"
