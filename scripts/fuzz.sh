#!/usr/bin/env bash
# Builds the libFuzzer targets (ASan+UBSan; g++ unless FUZZ_CC/FUZZ_CXX name another compiler) in
# build-fuzz and runs them.
#   scripts/fuzz.sh [target] [seconds]   fuzz one target (default: every target, 60 s each)
#   scripts/fuzz.sh --replay [target]    run each input of the corpus once; fails on any finding
# New inputs found while fuzzing go to build-fuzz/corpus/<target>, findings to build-fuzz/findings/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."

replay=0
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
fi
target="${1:-}"
seconds="${2:-60}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"

if [ ! -f "$build/build.ninja" ]; then
  CC="${FUZZ_CC:-gcc}" CXX="${FUZZ_CXX:-g++}" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVREL_FUZZ=ON -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF >/dev/null
fi

# Targets this compiler can build (clang before 18 cannot build the core's file readers).
available=$(ninja -C "$build" -t targets all | sed -n 's/^\(tavrel-fuzz-[a-z-]*\): .*/\1/p' | sort -u)
if [ -n "$target" ]; then
  if ! grep -qx "tavrel-fuzz-$target" <<<"$available"; then
    echo "No fuzz target \"$target\" in this build; there are: ${available//tavrel-fuzz-/}" >&2
    exit 2
  fi
  targets=("$target")
else
  targets=()
  for dir in fuzz/corpus/*/; do
    t=$(basename "$dir")
    grep -qx "tavrel-fuzz-$t" <<<"$available" && targets+=("$t")
  done
fi
ninja -C "$build" -j"${FUZZ_JOBS:-4}" "${targets[@]/#/tavrel-fuzz-}" >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for t in "${targets[@]}"; do
  binary="$build/fuzz/tavrel-fuzz-$t"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=("-dict=fuzz/$t.dict")
  if [ "$replay" = 1 ]; then
    # Each input once, as a plain run: a crash, leak or sanitizer report fails the replay.
    if ! "$binary" -timeout=1 -rss_limit_mb=2048 "${dict[@]}" fuzz/corpus/"$t"/* >"$build/replay-$t.log" 2>&1; then
      echo "Fuzz replay failed: $t (see $build/replay-$t.log)" >&2
      tail -n 30 "$build/replay-$t.log" >&2
      status=1
    else
      echo "Fuzz replay passed: $t ($(ls fuzz/corpus/"$t" | wc -l) inputs)"
    fi
  else
    mkdir -p "$build/corpus/$t" "$build/findings/$t"
    "$binary" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t/" "${dict[@]}" "$build/corpus/$t" fuzz/corpus/"$t" || status=1
  fi
done
exit $status
