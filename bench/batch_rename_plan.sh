#!/usr/bin/env bash
# A batch rename of 20,000 files with its durable plan file against the same batch without one,
# alternately, in /var/tmp (a disk, where the plan's flushes cost what they cost for the user).
set -euo pipefail
"$QUENNEL_BENCH_BIN/bench_batch_rename_plan" /var/tmp
