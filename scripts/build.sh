#!/usr/bin/env bash
# Configures, builds and installs (resources to /usr/local/share/tavrel) one build tree.
#   scripts/build.sh [--sanitize]     build/ or, with --sanitize, build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  extra=(-DTAVREL_SANITIZE=ON -DTAVREL_BUILD_BENCH=OFF)
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >&2
$SUDO cmake --install "$build_dir" >/dev/null
echo "$build_dir"
