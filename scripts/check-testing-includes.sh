#!/usr/bin/env bash
# Test-only API lives in <unit>_testing.h headers (reset, inspect, replace a
# table).  Product code (the firmware, its platform and the simulated board,
# the driver and the tools) includes none of them, except a unit its own:
# "x.cpp" may include "x_testing.h".  Lists every other include and fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  header=$(sed -n 's/.*#include *"\([^"]*_testing\.h\)".*/\1/p' <<<"${rest#*:}")
  [ -n "${header}" ] || continue
  unit=$(basename "${file}")
  unit=${unit%.*}
  if [ "${header}" != "${unit}_testing.h" ] && [ "$(basename "${file}")" != "${header}" ]; then
    echo "error: ${file} includes the test-only header ${header}" >&2
    bad=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.h' --include='*.c' '#include *"[^"]*_testing\.h"' \
           dvrcore platform drivers tools 2>/dev/null)
exit ${bad}
