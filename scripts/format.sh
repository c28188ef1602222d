#!/usr/bin/env bash
# Formats every C and C++ source of the tree with clang-format (the style is
# .clang-format at the root; drivers/ has its own).  With --check nothing is
# changed: the files that differ are listed and the exit status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=format
if [ "${1:-}" = "--check" ]; then mode=check; fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.h' '*.cpp' | \
                       while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t files < <(find bench drivers dvrcore platform tests tools \
                         -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \) | sort)
fi

if [ "${mode}" = format ]; then
  clang-format -i "${files[@]}"
  exit 0
fi

out=$(clang-format --dry-run -Werror "${files[@]}" 2>&1) || true
mapfile -t bad < <(printf '%s\n' "${out}" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format.*/\1/p' | sort -u)
if [ ${#bad[@]} -ne 0 ] || printf '%s\n' "${out}" | grep -q 'error:'; then
  echo "error: not formatted (run scripts/format.sh, then look at the diff):" >&2
  if [ ${#bad[@]} -ne 0 ]; then printf '  %s\n' "${bad[@]}" >&2; else printf '%s\n' "${out}" >&2; fi
  exit 1
fi
echo "format: ${#files[@]} files checked"
