#!/usr/bin/env bash
# The board's start script, played on the simulated board: each boot powers
# the board on (sim_poweron: nothing mounted), prepares the disks
# (hddwarden, with its pictures on screen), installs a firmware package the
# recorder staged, and runs the recorder, its output also going to the
# console log on the first disk.  When the recorder ends, its exit status
# tells what comes next:
#   51           a reboot: boot again
#   52           a software update: boot again (the boot installs the package)
#   53, 54       power off: stop
#   55, 61       the factory test, 56 the service function: stop (this
#                sandbox has no factory jig to hand over to)
#   anything else an error (or a signal): stop
# It says why it stops, and ends with 0 after a power off, else with the
# recorder's status.  SIGINT (Ctrl-C), SIGTERM and SIGHUP to this script end
# the step that runs as Ctrl-C does (SIGINT to it and to what it started),
# wait for it, say so and end with 128 + the signal's number, leaving no
# process of the board behind.
#
#   sim-start.sh BUILD_DIR [dvrcore|dvrcore_bdb]
#
# The sandbox is DVR_ROOT (default ./run/root).  A staged package (the flag
# /root/PKG_UPGRADE_NOW, the unpacked files in the first disk's upload
# folder) is installed as the board's start script does, into the sandbox's
# stand-in of the board's flash, /root/flash (the sandbox runs this build's
# programs whatever the package holds): the files are moved there and the
# flag removed; a staged image (/root/UPGRADE_NOW with the link
# /root/zrk738x-img.tgz, its files already in /root) is taken likewise.
set -uo pipefail

build=${1:?usage: sim-start.sh BUILD_DIR [dvrcore|dvrcore_bdb]}
program=${2:-dvrcore}
case "$program" in
  dvrcore | dvrcore_bdb) ;;
  *) echo "sim-start.sh: the recorder is dvrcore or dvrcore_bdb, not $program" >&2; exit 2 ;;
esac
export DVR_ROOT="${DVR_ROOT:-$PWD/run/root}"
mkdir -p "$DVR_ROOT"

# The first disk's mount prefix (/root/first_hdd; /mnt/hda on a new sandbox).
first_disk() {
  local first=/mnt/hda
  if [ -s "$DVR_ROOT/root/first_hdd" ]; then first=$(head -n1 "$DVR_ROOT/root/first_hdd"); fi
  printf '%s\n' "$first"
}

install_staged() {
  local flash="$DVR_ROOT/root/flash"
  if [ -e "$DVR_ROOT/root/PKG_UPGRADE_NOW" ]; then
    local upload
    upload="$(first_disk)1/upload"
    echo "start-up: installing the staged package from $upload into /root/flash:" \
      "$(cd "$DVR_ROOT$upload" 2>/dev/null && ls -A | tr '\n' ' ')"
    mkdir -p "$flash"
    if [ -d "$DVR_ROOT$upload" ]; then
      cp -a "$DVR_ROOT$upload"/. "$flash"/ && find "$DVR_ROOT$upload" -mindepth 1 -delete
    fi
    rm -f "$DVR_ROOT/root/PKG_UPGRADE_NOW"
  fi
  if [ -e "$DVR_ROOT/root/UPGRADE_NOW" ]; then
    echo "start-up: installing the staged image $(readlink "$DVR_ROOT/root/zrk738x-img.tgz" 2>/dev/null)"
    mkdir -p "$flash"
    rm -f "$DVR_ROOT/root/UPGRADE_NOW" "$DVR_ROOT/root/zrk738x-img.tgz"
  fi
}

# As the board's start script does, the output also goes to the console log
# on the first disk, which the recorder's timer job keeps in size.  The log
# is opened once that disk is mounted (a new sandbox gets its disks at the
# recorder's first start, and a file made on the mount point before would be
# hidden by the mount); the lines printed before are written to it first.
console_tee() {
  local held=() log="" first line
  # It goes on to the recorder's last line, whatever ends the recorder.
  trap '' INT TERM HUP
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line"
    if [ -n "$log" ]; then
      printf '%s\n' "$line" >&3
      continue
    fi
    [ "${#held[@]}" -lt 100000 ] && held+=("$line")
    first=$(first_disk)
    if grep -qs " ${first}1 " "$DVR_ROOT/proc/mounts"; then
      log="$DVR_ROOT${first}1/log/console.log"
      mkdir -p "$(dirname "$log")"
      exec 3>>"$log"
      printf '%s\n' "${held[@]}" >&3
      held=()
      echo "(console log: $log)" >&2
    fi
  done
}

# The signals that stop the board.  Each step runs in the background, so
# that a signal is taken at once: its standard input stays the terminal's
# (the factory diagnostics read it), and it takes SIGINT and SIGQUIT as a
# program in the foreground does (a shell's background programs ignore
# them).
stop_signal=""
step_pid=""
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
for sig in INT TERM HUP; do
  trap "on_signal $sig" "$sig"
done

# The processes under a pid, deepest first, then the pid itself.
process_tree() {
  local child
  for child in $(pgrep -P "$1"); do process_tree "$child"; done
  echo "$1"
}

# Ends the running step as Ctrl-C would: SIGINT to it and to what it runs
# (all listed before any is signalled, as an ended parent's children are
# no longer found under it).  The list is kept: what outlives the step is
# killed once the step has ended.
signalled=()
on_signal() {
  stop_signal=$1
  [ -n "$step_pid" ] && interrupt_step
}
interrupt_step() {
  local tree
  tree=$(process_tree "$step_pid")
  # shellcheck disable=SC2206
  signalled+=($tree)
  # shellcheck disable=SC2086
  kill -INT $tree 2>/dev/null
}

# Runs a step to its end; its exit status.  Once stopped by a signal, a step
# that has not ended ten seconds after its SIGINT is killed, and so is what
# it ran that outlived it.
run_step() {
  env --default-signal=INT,QUIT "$@" <&0 &
  step_pid=$!
  local status tries=0
  # A signal's trap ends the wait early, with the step still running.
  while [ -z "$stop_signal" ]; do
    wait "$step_pid"
    status=$?
    kill -0 "$step_pid" 2>/dev/null || break
  done
  if [ -n "$stop_signal" ]; then
    interrupt_step  # also when the signal came before step_pid was set
    while kill -0 "$step_pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    # What is left of the step and of what it ran is killed.
    # shellcheck disable=SC2046
    kill -KILL $(process_tree "$step_pid") "${signalled[@]}" 2>/dev/null
    wait "$step_pid"
    status=$?
  fi
  step_pid=""
  return "$status"
}

# Ends the script after a signal: the one line, and no control socket left
# by a recorder that could not remove it.
stopped_by_signal() {
  local number
  number=$(kill -l "$stop_signal")
  rm -f "$DVR_ROOT/sim/control.sock"
  echo "start-up: SIG$stop_signal$([ "$stop_signal" = INT ] && echo " (Ctrl-C)") received: $1 ended; stopped"
  exit $((128 + number))
}

boot=0
while :; do
  boot=$((boot + 1))
  run_step "$build/platform/sim_poweron"
  status=$?
  [ -n "$stop_signal" ] && stopped_by_signal sim_poweron
  [ "$status" -eq 0 ] || { echo "start-up: the power cycle failed; stopped" >&2; exit 1; }
  run_step "$build/tools/hddwarden/hddwarden"
  status=$?
  [ -n "$stop_signal" ] && stopped_by_signal hddwarden
  [ "$status" -eq 0 ] || echo "hddwarden ended with status $status"
  install_staged
  [ -n "$stop_signal" ] && stopped_by_signal "the package's installation"
  # The recorder's output goes through a named pipe to the console log, so
  # that its own exit status and process are this script's to wait for.
  rm -f "$fifo_dir/console"
  mkfifo "$fifo_dir/console"
  console_tee < "$fifo_dir/console" &
  tee_pid=$!
  run_step "$build/dvrcore/$program" > "$fifo_dir/console" 2>&1
  status=$?
  # The console log ends with the recorder's output (a program the recorder
  # left behind could hold it open: the log is closed after five seconds).
  for _ in $(seq 50); do
    kill -0 "$tee_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$tee_pid" 2>/dev/null
  while ! wait "$tee_pid" && kill -0 "$tee_pid" 2>/dev/null; do :; done
  [ -n "$stop_signal" ] && stopped_by_signal "$program"
  case "$status" in
    51) echo "start-up: $program ended with 51, a reboot: booting again (boot $((boot + 1)))" ;;
    52) echo "start-up: $program ended with 52, a software update: booting again (boot $((boot + 1)))" ;;
    53 | 54)
      echo "start-up: $program ended with $status: power off"
      exit 0
      ;;
    55 | 61)
      echo "start-up: $program ended with $status for the factory test, which this sandbox has no jig for; stopped"
      exit "$status"
      ;;
    56)
      echo "start-up: $program ended with 56 for the service function; stopped"
      exit "$status"
      ;;
    0)
      echo "start-up: $program ended with 0; stopped"
      exit 0
      ;;
    *)
      if [ "$status" -gt 128 ]; then
        echo "start-up: $program was ended by signal $((status - 128)); stopped"
      else
        echo "start-up: $program ended with $status, an error; stopped"
      fi
      exit "$status"
      ;;
  esac
done
