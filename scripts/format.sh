#!/usr/bin/env bash
# The C++ layout of the tree (.clang-format) on every C++ file git tracks, in parallel.
#   scripts/format.sh --check   fails, naming the files, when clang-format would change one
#   scripts/format.sh --fix     formats them in place
# CLANG_FORMAT names another clang-format (default: Debian 12's, version 14, which
# scripts/install-deps.sh installs); another version may lay out some lines otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=${1:-}
case "$mode" in
  --check|--fix) ;;
  *) echo "usage: scripts/format.sh --check | --fix" >&2; exit 2 ;;
esac
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
  echo "format: $format not found (scripts/install-deps.sh installs clang-format)" >&2
  exit 2
fi
version=$("$format" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')

files() { git ls-files -z -- '*.cpp' '*.h'; }
jobs=$(nproc)

if [ "$mode" = --fix ]; then
  files | xargs -0 -r -n 16 -P "$jobs" "$format" --style=file -i
  exit 0
fi

# The files clang-format would change, one line each (a line is one write, whole in the pipe).
"$format" --style=file --dump-config > /dev/null  # a fault of .clang-format stops here, named
mapfile -t changed < <(files | xargs -0 -r -n 16 -P "$jobs" sh -c '
  for file; do "$0" --style=file --dry-run --Werror "$file" > /dev/null 2>&1 || echo "$file"; done' "$format" | sort)
if [ ${#changed[@]} -gt 0 ]; then
  echo "format: ${#changed[@]} C++ files are not laid out as .clang-format says (scripts/format.sh --fix lays them out):"
  printf '  %s\n' "${changed[@]}"
  [ "$version" = 14 ] || echo "format: this is clang-format $version; the layout is set for version 14"
  exit 1
fi
echo "format: every C++ file is laid out as .clang-format says"
