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
  # libwebm's muxer source (below): the archive's keyring and dpkg-source
  debian-archive-keyring dpkg-dev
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


# libwebm's muxer: libwebm-dev ships only the parser's headers, so the build compiles mkvmuxer from
# Debian's own source package into a static library of its own. The package is fetched with a
# private sources list and package lists (the system's apt configuration stays as it is), checked
# against the archive's keyring, and unpacked (with Debian's patches) where CMake looks for it by
# default (WVN_LIBWEBM_SOURCE_DIR). Any other version than the one the build was made for fails.
LIBWEBM_VERSION=1.0.0.29-1
LIBWEBM_DIR=/usr/local/src/libwebm-$LIBWEBM_VERSION
LIBWEBM_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
libwebm_version_of() {
  dpkg-parsechangelog -l "$1/debian/changelog" -S Version 2>/dev/null || true
}
if [ ! -f "$LIBWEBM_DIR/mkvmuxer/mkvmuxer.h" ] ||
   [ "$(libwebm_version_of "$LIBWEBM_DIR")" != "$LIBWEBM_VERSION" ]; then
  # The same mirror as the system's own Debian entries, for the deb-src line.
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 'Label: Debian' \
             'Codename: bookworm' | sort -u | head -n 1)
  if [ -z "$mirror" ]; then
    echo "install-deps: no Debian bookworm entry in the apt sources" >&2
    exit 1
  fi
  work=$(mktemp -d)
  trap 'cleanup; "${SUDO[@]}" rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/src"
  echo "deb-src [signed-by=$LIBWEBM_KEYRING] $mirror bookworm main" >"$work/sources.list"
  # apt downloads as its own user, which must reach the folders.
  chmod -R a+rX "$work"
  "${SUDO[@]}" chown _apt "$work/src"
  apt_private=(
    -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  )
  "${SUDO[@]}" apt-get "${apt_private[@]}" update
  (cd "$work/src" &&
     "${SUDO[@]}" apt-get "${apt_private[@]}" source --download-only "libwebm=$LIBWEBM_VERSION")
  dsc="$work/src/libwebm_$LIBWEBM_VERSION.dsc"
  if [ ! -f "$dsc" ] || [ "$(sed -n 's/^Version: //p' "$dsc")" != "$LIBWEBM_VERSION" ]; then
    echo "install-deps: libwebm source package $LIBWEBM_VERSION was not fetched" >&2
    exit 1
  fi
  # dpkg-source checks the files against the checksums of the .dsc before it unpacks them.
  "${SUDO[@]}" dpkg-source -x "$dsc" "$work/libwebm" >/dev/null
  if [ "$(libwebm_version_of "$work/libwebm")" != "$LIBWEBM_VERSION" ]; then
    echo "install-deps: the unpacked libwebm source is not version $LIBWEBM_VERSION" >&2
    exit 1
  fi
  "${SUDO[@]}" rm -rf "$LIBWEBM_DIR"
  "${SUDO[@]}" mkdir -p "$(dirname "$LIBWEBM_DIR")"
  "${SUDO[@]}" cp -a "$work/libwebm" "$LIBWEBM_DIR"
  "${SUDO[@]}" chown -R root:root "$LIBWEBM_DIR"
fi
