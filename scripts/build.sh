#!/usr/bin/env bash
# Configures, builds and installs (resources to /usr/local/share/tavrel) one build tree.
#   scripts/build.sh [--sanitize]     build/ or, with --sanitize, build-asan/
#   scripts/build.sh --arm64          build-arm64/: the device's 64-bit ARM build with Debian's cross
#                                     toolchain (installed by install-deps.sh --arm64), not installed
#   scripts/build.sh --tests [...]    only what the tests run (scripts/test.sh), not installed: no
#                                     benchmarks, and no test reads the installed files
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
extra=()
install=1
targets=()
if [ "${1:-}" = "--tests" ]; then
  shift
  targets=(--target tavrel_tests)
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
  # signal ends; and the bounce, whose offline render of the longest loop outlasts the test's
  # 30-second window at qemu's pace. The comparison of flushed and exact tails renders every scene
  # twice more, minutes under qemu; on ARM the scenes' flushed and exact digests already show the
  # same output as here.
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
  install=""
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}" >&2
if [ -n "$install" ]; then
  $SUDO cmake --install "$build_dir" >/dev/null
fi
echo "$build_dir"
