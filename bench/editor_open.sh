#!/usr/bin/env bash
# Opening an 8 MiB UTF-8 text file into the editor (read, decode, build the document, the buffer and
# the line index) against `iconv -f UTF-8 -t UTF-16LE` of the same file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_editor_text"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" generate "$work/text.txt" 8388608
compare editor_open 1.0 21 "'$bin' open '$work/text.txt'" "iconv -f UTF-8 -t UTF-16LE '$work/text.txt'"
