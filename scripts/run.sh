#!/usr/bin/env bash
# Installs the dependencies, builds everything in release mode and runs the demo: the real
# wvn_client between a stand-in desktop application and a stand-in host on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${WVN_RELEASE_BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWVN_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

"$build/demo/wvn_demo" "$@"
