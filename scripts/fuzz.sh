#!/usr/bin/env bash
# Builds the libFuzzer targets (ASan+UBSan; g++ unless FUZZ_CC/FUZZ_CXX name another compiler) in
# build-fuzz and runs them.
#   scripts/fuzz.sh [target] [seconds] [runs]  fuzz one target (default: every target, 60 s each),
#                                              until the seconds or the runs are over
#   scripts/fuzz.sh --replay [target]          run each input of the corpus once; fails on any finding
#   scripts/fuzz.sh --merge target             minimise build-fuzz/corpus/<target> and the committed
#                                              corpus into fuzz/corpus/<target>
# New inputs found while fuzzing go to build-fuzz/corpus/<target>, findings to build-fuzz/findings/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=fuzz
case "${1:-}" in
  --replay) mode=replay; shift ;;
  --merge) mode=merge; shift ;;
esac
target="${1:-}"
seconds="${2:-60}"
runs="${3:-}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"

# The longest input a target is given. The documents reach nesting far below the readers' depth
# bound and the shipped style sheet (47 kB) whole; a MIDI stream holds a few thousand bytes.
# A target not named here keeps libFuzzer's own choice.
declare -A max_len=(
  [state]=65536
  [settings]=16384
  [beats]=65536
  [colors]=16384
  [stylesheet]=65536
  [midi]=16384
  [usb]=4096
)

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
elif [ "$mode" = merge ]; then
  echo "scripts/fuzz.sh --merge needs a target" >&2
  exit 2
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
  # libFuzzer times an input by the wall clock: on a loaded machine an input of a few milliseconds
  # has waited seconds for a core (and the largest style sheets take a few hundred milliseconds
  # under the sanitizers), where ten seconds still stop a hang.
  options=(-timeout=10 -rss_limit_mb=2048)
  [ -f "fuzz/$t.dict" ] && options+=("-dict=fuzz/$t.dict")
  [ -n "${max_len[$t]:-}" ] && options+=("-max_len=${max_len[$t]}")
  case "$mode" in
    replay)
      # Each input once, as a plain run: a crash, leak or sanitizer report fails the replay.
      if ! "$binary" "${options[@]}" fuzz/corpus/"$t"/* >"$build/replay-$t.log" 2>&1; then
        echo "Fuzz replay failed: $t (see $build/replay-$t.log)" >&2
        tail -n 30 "$build/replay-$t.log" >&2
        status=1
      else
        echo "Fuzz replay passed: $t ($(ls fuzz/corpus/"$t" | wc -l) inputs)"
      fi
      ;;
    merge)
      # Inputs written by hand keep their names; of the rest (named by libFuzzer by their hash),
      # the fewest that add to their coverage, smaller ones first.
      merged="$build/merged/$t"
      rm -rf "$merged"
      mkdir -p "$merged" "$build/corpus/$t"
      find fuzz/corpus/"$t" -maxdepth 1 -type f ! -regex '.*/[0-9a-f]\{40\}' -exec cp {} "$merged" \;
      "$binary" "${options[@]}" -merge=1 "$merged" fuzz/corpus/"$t" "$build/corpus/$t" \
        >"$build/merge-$t.log" 2>&1 || { tail -n 30 "$build/merge-$t.log" >&2; exit 1; }
      rm -rf fuzz/corpus/"$t"
      cp -r "$merged" fuzz/corpus/"$t"
      echo "Merged $t: $(ls fuzz/corpus/"$t" | wc -l) inputs, $(du -sk fuzz/corpus/"$t" | cut -f1) kB"
      ;;
    fuzz)
      mkdir -p "$build/corpus/$t" "$build/findings/$t"
      [ -n "$runs" ] && options+=("-runs=$runs")
      "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" fuzz/corpus/"$t" || status=1
      ;;
  esac
done
exit $status
