#!/usr/bin/env bash
# Test-only API lives in <unit>_testing.h headers (reset, inspect, replace a
# table).  Product code (the firmware, its platform and the simulated board,
# the driver and the tools) includes none of them, except a unit its own:
# "x.cpp" may include "x_testing.h".  Lists every other include and fails.
set -uo pipefail
cd "$(dirname "$0")/.."
# Known exceptions ("file header"), each to be mended: the network's test
# stops chain into other units' test stops, and the server's clean-up uses
# the session table's stop and reset (which then belong in net_sessions.h).
allowed=(
  "dvrcore/net/net_api.cpp net_connect_testing.h"
  "dvrcore/net/net_api.cpp net_server_testing.h"
  "dvrcore/net/net_api.cpp net_xfer_testing.h"
  "dvrcore/net/net_server.cpp net_sessions_testing.h"
)
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  header=$(sed -n 's/.*#include *"\([^"]*_testing\.h\)".*/\1/p' <<<"${rest#*:}")
  [ -n "${header}" ] || continue
  unit=$(basename "${file}")
  unit=${unit%.*}
  [[ " ${allowed[*]/%/;} " == *" ${file} ${header};"* ]] && continue
  if [ "${header}" != "${unit}_testing.h" ] && [ "$(basename "${file}")" != "${header}" ]; then
    echo "error: ${file} includes the test-only header ${header}" >&2
    bad=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.h' --include='*.c' '#include *"[^"]*_testing\.h"' \
           dvrcore platform drivers tools 2>/dev/null)
exit ${bad}
