#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the benchmarks need.
# Idempotent; runs as root or through sudo. Server packages (proxies) are installed with
# their daemons kept from starting: the tests start their own instances.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi

PACKAGES=(
  # build
  build-essential cmake git pkg-config ca-certificates
  # client core
  libboost1.81-dev libssl-dev openssl
  libprotobuf-dev protobuf-compiler
  libicu-dev libzstd-dev libvpx-dev libopus-dev libwebm-dev libyuv-dev
  # updater
  libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-websockets python3-protobuf util-linux procps
  tinyproxy squid microsocks dante-server
  # desktop integration (JNI) and its stand-in's image decoding; PNG output of the demo
  openjdk-17-jdk-headless libpng-dev
  # fuzzing (libFuzzer with clang)
  clang-16 libclang-rt-16-dev
)

SERVICES=(tinyproxy squid danted microsocks)

export DEBIAN_FRONTEND=noninteractive

# Keep package scripts from starting daemons while we install (policy-rc.d exit 101 means
# "action forbidden" to invoke-rc.d). An existing policy file is left as it was.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee "$policy" >/dev/null
  "${SUDO[@]}" chmod 0755 "$policy"
  own_policy=1
fi
cleanup() {
  if [ "$own_policy" -eq 1 ]; then
    "${SUDO[@]}" rm -f "$policy"
  fi
}
trap cleanup EXIT

"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${PACKAGES[@]}"

# Whatever got started or enabled anyway is stopped and disabled.
for service in "${SERVICES[@]}"; do
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    "${SUDO[@]}" systemctl disable --now "$service" >/dev/null 2>&1 || true
  elif [ -x "/etc/init.d/$service" ]; then
    "${SUDO[@]}" "/etc/init.d/$service" stop >/dev/null 2>&1 || true
    if command -v update-rc.d >/dev/null 2>&1; then
      "${SUDO[@]}" update-rc.d "$service" disable >/dev/null 2>&1 || true
    fi
  fi
done
