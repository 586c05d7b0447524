#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need.
# Idempotent: prints nothing and touches nothing when all is present.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libglibmm-2.4-dev libsigc++-2.0-dev nlohmann-json3-dev libyaml-cpp-dev
  libboost-program-options-dev libasound2-dev alsa-utils libsystemd-dev libflac-dev flac
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamermm-1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-x
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly sox
  libnm-dev libusb-1.0-0-dev libfreetype-dev libcairo2-dev librsvg2-dev fonts-dejavu-core
  libcmark-gfm-dev libcmark-gfm-extensions-dev libcpp-httplib-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev systemd-journal-remote chromium
  fonts-inter fonts-font-awesome
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
