#!/usr/bin/env bash
# Checks that the C and C++ sources are formatted as .clang-format says.
#   tools/format_check.sh [file...]
# Without arguments it checks every source under src include tests cli cloud
# bench examples; with arguments only the files named. Lists the files that
# would change and exits 1 if there is any; changes nothing.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
clang_format="${CLANG_FORMAT:-clang-format}"
command -v "$clang_format" >/dev/null || { echo "format_check: $clang_format not found" >&2; exit 2; }

files=()
if [ $# -gt 0 ]; then
  files=("$@")
else
  dirs=()
  for d in src include tests cli cloud bench examples; do
    [ -d "$d" ] && dirs+=("$d")
  done
  while IFS= read -r -d '' f; do files+=("$f"); done < <(
    find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' \
      -o -name '*.cpp' -o -name '*.inc' \) -print0 | sort -z)
fi

bad=0
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file "$f" | cmp -s - "$f"; then
    echo "not formatted: $f (clang-format -i $f)"
    bad=1
  fi
done
if [ "$bad" -ne 0 ]; then
  exit 1
fi
echo "format check: ${#files[@]} files formatted"
