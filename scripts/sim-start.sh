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
# recorder's status.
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

boot=0
while :; do
  boot=$((boot + 1))
  "$build/platform/sim_poweron" || { echo "start-up: the power cycle failed; stopped" >&2; exit 1; }
  "$build/tools/hddwarden/hddwarden" || echo "hddwarden ended with status $?"
  install_staged
  "$build/dvrcore/$program" 2>&1 | console_tee
  status=${PIPESTATUS[0]}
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
