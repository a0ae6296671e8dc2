#!/usr/bin/env bash
# The frame time of the editor window showing an 8 MiB file against a 4 KiB one, scrolled to the
# middle, in headless frames. The program prints the ratio line.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$QUENNEL_BENCH_BIN/bench_editor_text" generate "$work/text.txt" 8388608
"$QUENNEL_BENCH_BIN/bench_editor_frame" "$work/text.txt"
