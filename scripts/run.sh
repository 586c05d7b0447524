#!/usr/bin/env bash
# Installs what is missing, builds and runs tavrel on its embedded defaults.
# Further arguments go to tavrel, e.g. scripts/run.sh --init /tmp/state.json
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=$(bash scripts/build.sh | tail -n 1)
exec "$build_dir/app/tavrel" "$@"
