#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Runs as root on a fresh Debian machine (or under sudo when not root).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev python3
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libbz2-dev libjpeg-dev
  libcairo2-dev libpango1.0-dev libsdl2-dev libcurl4-openssl-dev
  libsqlite3-dev python3-pil
  fonts-liberation fonts-dejavu-core fonts-droid-fallback fonts-symbola xvfb xauth libxtst6
  openbox x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
