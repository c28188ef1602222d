#!/usr/bin/env bash
# Installs what is needed, builds, and runs the recorder on the simulated
# board with its sandbox root (DVR_ROOT, default ./run/root) until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/host -j "${JOBS:-$(nproc)}" --target dvrcore
export DVR_ROOT="${DVR_ROOT:-$PWD/run/root}"
mkdir -p "$DVR_ROOT"
echo "Sandbox root: $DVR_ROOT"
exec build/host/dvrcore/dvrcore
