#!/usr/bin/env bash
# Find in an 8 MiB text: every match of a literal and of a regular expression, ours against
# `grep -c -F` and `grep -c -P` on the same file, each with its own target; the regular expression's
# line is the last.
# Both write their count to a file: GNU grep stops at its first match when its output is /dev/null.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_editor_text"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" generate "$work/text.txt" 8388608
compare editor_find_literal 1.0 21 "'$bin' find '$work/text.txt' delta > '$work/ours'" \
  "grep -c -F delta '$work/text.txt' > '$work/peer'"
compare editor_find_regex 0.8 21 "'$bin' find-regex '$work/text.txt' 'd[a-z]+a' > '$work/ours'" \
  "grep -c -P 'd[a-z]+a' '$work/text.txt' > '$work/peer'"
