#!/usr/bin/env bash
# Installs what is needed, builds, and runs the recorder on the simulated
# board with its sandbox root (DVR_ROOT, default ./run/root) through its
# restarts, until it powers off, fails or Ctrl-C (scripts/sim-start.sh).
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
# The board's start script: boots (power on, the disk preparation with its
# pictures on screen, then the recorder) and boots again when the recorder
# asks for a restart, until it powers off or fails.
exec scripts/sim-start.sh build/host "$DVRCORE"
