#!/usr/bin/env bash
# Fails where CTest's JUnit report (ctest --output-junit) shows a test skipped, and names each.
#   scripts/no-skipped-tests.sh <report.xml>
# scripts/test.sh runs it where every test must run (TAVREL_REQUIRE_EVERY_TEST=1, as .ci/run sets
# it), behind the tests themselves, which fail there rather than skip: it catches a skip that does
# not go through them, and a test that CTest calls skipped because "[  SKIPPED ]" stands in its
# output, even one that failed. A test disabled by name (DISABLED_, run by another test as its
# child) is left out on purpose and passes.
set -euo pipefail
report=${1:?usage: scripts/no-skipped-tests.sh <report.xml>}
if ! grep -q '<testcase ' "$report" 2>/dev/null; then
  echo "no-skipped-tests.sh: no test in the report $report" >&2
  exit 1
fi
# CTest writes each test case's opening tag on a line of its own, its status last.
skipped=$(grep -o '<testcase name="[^"]*"[^>]* status="notrun"' "$report" |
          sed 's/^<testcase name="\([^"]*\)".*/\1/' || true)
if [ -n "$skipped" ]; then
  echo "no-skipped-tests.sh: these tests did not run, where every test must:" >&2
  sed 's/^/  /' <<<"$skipped" >&2
  exit 1
fi
