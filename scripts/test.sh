#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENNEL_BUILD_TESTS=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 900
# Then every fuzz target for 30 s on its corpus (clang, libFuzzer with AddressSanitizer and UBSan,
# build-fuzz/); a finding fails the run.
bash scripts/test-sanitizers.sh --only fuzz
