#!/usr/bin/env bash
# Comparing two trees of 100,000 files by name, size and date: ours against
# `rsync -a -n --delete` between them (a dry run that compares the same attributes), alternately.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin="$QUENNEL_BENCH_BIN/bench_compare_trees"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --generate "$work/trees"
compare compare_trees 1.0 7 "'$bin' '$work/trees'" "rsync -a -n --delete '$work/trees/left/' '$work/trees/right/'"
