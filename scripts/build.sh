#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [--sanitize]     the shipped programs (tavrel, tavrel-debug-log, the virtual card's
#                                     plugins, fb-to-png) in build/ or, with --sanitize, build-asan/,
#                                     then installs them with their resources (to /usr/local)
#   scripts/build.sh --arm64          build-arm64/: the device's 64-bit ARM build with Debian's cross
#                                     toolchain (installed by install-deps.sh --arm64): the programs
#                                     and the ARM tests, not installed
#   scripts/build.sh --tests [...]    what the tests run (scripts/test.sh): the test programs and the
#                                     shipped programs; in build/ and build-asan/ also the installed
#                                     resources, made anew from this tree, since the programs the
#                                     tests start read them there
#   scripts/build.sh --bench          build/'s benchmarks (scripts/bench.sh), not installed
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
extra=()
install=all
targets=(--target tavrel_programs)
if [ "${1:-}" = "--tests" ]; then
  shift
  targets=(--target tavrel_tests)
  install=data
elif [ "${1:-}" = "--bench" ]; then
  shift
  targets=(--target tavrel_benchmarks)
  install=""
fi
# The trees that only run tests keep line tables (for sanitizer reports and backtraces) but not the
# full debug information, which costs a third of each compilation.
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  extra=(-DTAVREL_SANITIZE=ON -DTAVREL_BUILD_BENCH=OFF "${lines_only[@]}")
elif [ "${1:-}" = "--arm64" ]; then
  bash scripts/install-deps.sh --arm64 >&2
  build_dir=build-arm64
  # The tests whose behaviour depends on the processor and not on services absent here
  # (scripts/test.sh --arm64 runs them under qemu): patterns under tests/, "!" takes files out,
  # ":<filter>" keeps only some tests of the folder. Of the MIDI port's tests only the parser's: the
  # others count the input thread's task, which qemu lets linger a moment after it was joined. The
  # event queue's wall-clock window is left out: qemu runs the program several times slower. So is
  # the crash report's test of its standard error: qemu adds a line of its own to a program's that a
  # signal ends; and the bounce, whose offline render of the longest loop takes minutes at qemu's
  # pace. The comparison of flushed and exact tails renders every scene twice more, minutes under
  # qemu; on ARM the scenes' flushed and exact digests already show the same output as here.
  arm64_tests=(
    'reactive/*.cpp'
    'tools/*.cpp' '!tools/ScreenRecorderTest.cpp'
    'tools/CrashBacktraceTest.cpp:-*.TwoCrashingThreadsGiveOneReport'
    'core/*.cpp' 'core/FacadeTest.cpp:-*.ABounceRendersTheModelsLongestLoopOnAnEngineOfItsOwn'
    'persistence/*.cpp'
    'dsp/*.cpp' '!dsp/PrelistenPipelineTest.cpp' '!dsp/RecorderTest.cpp'
    'dsp-processor/*.cpp' 'dsp-processor/ReferenceRenderTest.cpp:-FlushedTails.*'
    'midi/PortTest.cpp:Port.TheParser*'
    'usb/ProtocolTest.cpp'
    'hw-ui/EventQueueTest.cpp:-*.QueueDispatchesAfterAMillisecond*' 'hw-ui/CurrentHardware.cpp'
    'lvgl/*.cpp'
    'lvgl-render/*.cpp'
    'compose/Style*.cpp' 'compose/DrawContextTest.cpp' 'compose/CanvasTest.cpp'
    'compose/BitmapCacheTest.cpp' 'compose/SVGTest.cpp'
  )
  extra=(--toolchain cmake/aarch64-linux-gnu.cmake -DTAVREL_BUILD_BENCH=OFF "${lines_only[@]}"
         "-DTAVREL_TEST_SOURCES=$(IFS=';'; echo "${arm64_tests[*]}")")
  [ "${targets[1]}" = tavrel_tests ] || targets=()
  install=""
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}" >&2
if [ "$install" = all ]; then
  $SUDO cmake --install "$build_dir" >/dev/null
elif [ "$install" = data ]; then
  # The programs look their resources up on fixed paths, so the tests that start them would read
  # whatever an earlier install left there: the folder is made anew from this tree. The tree's
  # programs themselves are not installed (the tests start them where they were built).
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
  $SUDO rm -rf "${prefix:?}/share/tavrel"
  $SUDO cmake --install "$build_dir" --component data >/dev/null
fi
echo "$build_dir"
