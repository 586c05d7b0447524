#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.   scripts/test.sh [--sanitize|--arm64]
# With --arm64 the ARM build's tests (scripts/build.sh --arm64) run under qemu-aarch64-static.
# With TAVREL_REQUIRE_EVERY_TEST=1 (.ci/run sets it) a test that cannot run here fails with its
# reason, and the run fails too where CTest still reports one that did not run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=$(bash scripts/build.sh --tests "$@" | tail -n 1)
report="$PWD/$build_dir/ctest-report.xml"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300 --output-junit "$report"
if [ "${TAVREL_REQUIRE_EVERY_TEST:-}" = 1 ]; then
  bash scripts/no-skipped-tests.sh "$report"
fi
