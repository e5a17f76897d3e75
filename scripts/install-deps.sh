#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing TOLVEN needs, when
# they are missing. As root it runs apt-get; otherwise it names the packages.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libvterm-dev libsqlite3-dev nlohmann-json3-dev tmux groff-base man-db dpkg-dev clang libclang-rt-dev
          mgetty inetutils-telnet socat systemd faketime lintian sudo adduser nodejs)
if [ "${1:-}" = "--build-only" ]; then
  packages=(cmake g++ make pkg-config libgtest-dev libvterm-dev libsqlite3-dev nlohmann-json3-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Please install: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
