#!/usr/bin/env bash
# "All" over 4,000,000 matches of a literal in an 8 MB text: the document opened as the editor opens
# it, the find bar's search, the replacement of every match and the text written out, against
# `sed 's/x/y/g'` on the same file; both write the whole result to a file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_editor_replace"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" generate "$work/text.txt" 4000000
"$bin" replace-all "$work/text.txt" x y "$work/ours"
sed 's/x/y/g' "$work/text.txt" > "$work/peer"
cmp "$work/ours" "$work/peer"
compare editor_replace_all 2.0 11 "'$bin' replace-all '$work/text.txt' x y '$work/ours'" \
  "sed 's/x/y/g' '$work/text.txt' > '$work/peer'"
