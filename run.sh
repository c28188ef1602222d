#!/usr/bin/env bash
# Installs what is needed, builds, and runs the recorder on the simulated
# board with its sandbox root (DVR_ROOT, default ./run/root) until Ctrl-C.
# DVRCORE=dvrcore_bdb runs the build whose record index is in Berkeley DB.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
DVRCORE="${DVRCORE:-dvrcore}"
case "$DVRCORE" in
  dvrcore | dvrcore_bdb) ;;
  *) echo "DVRCORE must be dvrcore or dvrcore_bdb" >&2; exit 2 ;;
esac
cmake --build build/host -j "${JOBS:-$(nproc)}" --target "$DVRCORE" hddwarden splashdraw sim_poweron
export DVR_ROOT="${DVR_ROOT:-$PWD/run/root}"
mkdir -p "$DVR_ROOT"
echo "Sandbox root: $DVR_ROOT"
# A boot of the board: power on (nothing mounted), the disk preparation with
# its pictures on screen, then the recorder.
build/host/platform/sim_poweron
build/host/tools/hddwarden/hddwarden || echo "hddwarden ended with status $?"
# As the board's start script does, the output also goes to the console log
# on the first disk (/root/first_hdd names it; /mnt/hda on a new sandbox),
# which the recorder's timer job keeps in size.  The log is opened once that
# disk is mounted (a new sandbox gets its disks at the recorder's first
# start, and a file made on the mount point before would be hidden by the
# mount); the lines printed before are written to it first.
console_tee() {
  local held=() log="" first line
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line"
    if [ -n "$log" ]; then
      printf '%s\n' "$line" >&3
      continue
    fi
    [ "${#held[@]}" -lt 100000 ] && held+=("$line")
    first=/mnt/hda
    if [ -s "$DVR_ROOT/root/first_hdd" ]; then first=$(head -n1 "$DVR_ROOT/root/first_hdd"); fi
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
build/host/dvrcore/"$DVRCORE" 2>&1 | console_tee
