#!/usr/bin/env bash
# Installs what is missing, checks the C++ layout (scripts/format.sh) and that the sanitizer runs
# see what they are there for (neither needs a build), builds (a warning of our own code fails the
# build), and runs every test: the suite, then every fuzz target for 30 s on its corpus, then (on at
# least 6 processors) the whole suite under AddressSanitizer + UBSan and the worker suites under
# ThreadSanitizer. Each stage's time is printed at its end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The compiler cache lives outside the checkout, so that a fresh clone finds what an earlier one
# compiled: paths inside the checkout are hashed relative to it, and the precompiled test header
# is cached.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
if command -v ccache >/dev/null; then
  [ -n "$(ccache --get-config base_dir 2>/dev/null)" ] || export CCACHE_BASEDIR="$root"
  [ -n "$(ccache --get-config sloppiness 2>/dev/null)" ] ||
    export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime,system_headers"
fi

stage_start=0
stage() { stage_start=$SECONDS; printf '\n==== test: %s ====\n' "$1"; }
stage_end() { printf -- '---- test: %s took %d min %02d s\n' "$1" $(((SECONDS - stage_start) / 60)) $(((SECONDS - stage_start) % 60)); }

stage "dependencies"
bash scripts/install-deps.sh
stage_end "dependencies"

stage "C++ layout"
bash scripts/format.sh --check
stage_end "C++ layout"

stage "sanitizer self-check"
bash scripts/test-sanitizers.sh --self-check
stage_end "sanitizer self-check"

stage "build and suite"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENNEL_BUILD_TESTS=ON -DQUENNEL_WERROR=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 900
stage_end "build and suite"

# Every fuzz target for 30 s on its corpus (clang, libFuzzer with AddressSanitizer and UBSan,
# build-fuzz/); a finding fails the run.
stage "fuzz targets"
bash scripts/test-sanitizers.sh --only fuzz
stage_end "fuzz targets"

# The sanitizer builds compile everything twice more: on fewer than 6 processors they would take
# the run past its time.
processors=$(nproc)
if [ "$processors" -ge 6 ]; then
  stage "AddressSanitizer + UBSan suite"
  bash scripts/test-sanitizers.sh --only asan
  stage_end "AddressSanitizer + UBSan suite"
  stage "ThreadSanitizer worker suites"
  bash scripts/test-sanitizers.sh --only tsan
  stage_end "ThreadSanitizer worker suites"
else
  echo "test: the AddressSanitizer + UBSan and ThreadSanitizer runs are skipped: $processors processors, they need at least 6 to stay within the run's time (scripts/test-sanitizers.sh runs them)"
fi
printf '\ntest: every stage passed in %d min %02d s\n' $((SECONDS / 60)) $((SECONDS % 60))
