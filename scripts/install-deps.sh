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
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-plugins-base-apps sox
  libnm-dev libusb-1.0-0-dev libfreetype-dev libcairo2-dev librsvg2-dev fonts-dejavu-core
  libcmark-gfm-dev libcmark-gfm-extensions-dev libcpp-httplib-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev systemd-journal-remote chromium
  fonts-inter fonts-font-awesome dbus python3-dbusmock
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The viewer's browser test drives the Debian chromium through playwright-core, pinned by its
# package-lock.json. Node and npm come with the machine; Debian's npm stands in where they don't.
browser_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/viewer/browser"
if [ ! -f "$browser_dir/node_modules/playwright-core/package.json" ]; then
  if ! command -v npm >/dev/null; then
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
  fi
  echo "Installing playwright-core for the browser tests"
  (cd "$browser_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
