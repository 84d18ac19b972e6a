#!/usr/bin/env bash
# Installs the dependencies, builds everything in release mode and runs the client demo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${WVN_RELEASE_BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWVN_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

"$build/source/launcher/wvn_build_info"
# The client at work between stand-ins of the desktop application and of the remote host.
"$build/demo/wvn_demo"
