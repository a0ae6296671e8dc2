#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quennel (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENNEL_WERROR=ON >/dev/null
cmake --build build --target quennel
exec ./build/quennel "$@"
