#!/usr/bin/env bash
# Builds and runs every benchmark (they are not part of the test run).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(bash scripts/build.sh --bench | tail -n 1)
find "$build_dir/bench" -type f -executable -name '*_bench' | sort | while read -r b; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
