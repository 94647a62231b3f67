#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
# Usage: scripts/deps.sh [build|test|run]
set -euo pipefail
kind=${1:-build}
pkgs=(build-essential cmake ninja-build pkg-config ccache
      libgtest-dev libgmock-dev libbenchmark-dev
      libsamplerate0-dev libcurl4-openssl-dev libcpp-httplib-dev libsqlite3-dev libsodium-dev
      qt6-base-dev libagg-dev libfreetype-dev fonts-liberation)
if [ "$kind" = test ]; then
  pkgs+=(clang libclang-rt-14-dev)
  # The report tests read their PDFs back with pdftotext and pdfinfo.
  pkgs+=(poppler-utils)
fi
if [ "$kind" = test ]; then
  pkgs+=(xvfb xdotool) # the desktop client's start check under a virtual display
fi
if [ "$kind" = test ]; then
  pkgs+=(dpkg-dev file) # the Debian package: cpack's dependency scan and dpkg-deb
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
