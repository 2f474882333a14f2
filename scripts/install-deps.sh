#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, and only
# when one of them is missing (an up-to-date machine touches nothing).
# Runs as root; adds the i386 architecture for the 32-bit libraries and Wine.
set -euo pipefail

PACKAGES=(
  cmake g++ g++-multilib
  libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
  libpng-dev:i386 libtiff-dev:i386
  googletest g++-mingw-w64-i686
  wine wine32:i386 xvfb xauth
  hp2xx libtiff-tools python3-pil
  clang libclang-rt-14-dev zlib1g-dev:i386
  libcups2-dev:i386 cups cups-daemon cups-client cups-filters cups-ipp-utils ghostscript
  libpappl-dev:i386 chromium chromium-driver python3-selenium curl
)

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = "installed" ]
}

missing=()
for package in "${PACKAGES[@]}"; do
  installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: missing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root to install them" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

export DEBIAN_FRONTEND=noninteractive
# No daemon of an installed package is started (the CUPS tests start a
# scheduler of their own): a policy that refuses service starts for the
# time of the installation, unless the machine already has one.
POLICY=/usr/sbin/policy-rc.d
if [ ! -e "$POLICY" ]; then
  printf '#!/bin/sh\n# install-deps: no service starts while it installs\nexit 101\n' >"$POLICY"
  chmod 755 "$POLICY"
  trap 'rm -f "$POLICY"' EXIT
fi
apt-get update -q
apt-get install -y -q "${missing[@]}"

still=()
for package in "${PACKAGES[@]}"; do
  installed "$package" || still+=("$package")
done
if [ ${#still[@]} -ne 0 ]; then
  echo "install-deps: still missing after apt-get: ${still[*]}" >&2
  exit 1
fi
