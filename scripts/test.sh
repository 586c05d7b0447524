#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.   scripts/test.sh [--sanitize|--arm64]
# With --arm64 the ARM build's tests (scripts/build.sh --arm64) run under qemu-aarch64-static.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=$(bash scripts/build.sh --tests "$@" | tail -n 1)
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300
