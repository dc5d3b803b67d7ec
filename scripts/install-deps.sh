#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need; with --fuzz also
# those of the fuzz build (Debian's clang 14 with libFuzzer and the sanitizer runtimes).
# Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libasan8 libubsan1 libtsan2  # the sanitizers of the debug and tsan presets
  zlib1g-dev libxml2-dev libxml2-utils libxslt1-dev libxmlsec1-dev libxmlsec1-openssl libssl-dev openssl
  libcurl4-openssl-dev libp11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libcli11-dev
  softhsm2 opensc xmlsec1
  libcairo2-dev libpango1.0-dev fonts-liberation2 libzint-dev libcups2-dev
  cups-ipp-utils dbus-daemon poppler-utils zbar-tools
  python3 python3-aiosmtpd
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
