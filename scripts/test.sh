#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.   scripts/test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=$(bash scripts/build.sh "$@" | tail -n 1)
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300
