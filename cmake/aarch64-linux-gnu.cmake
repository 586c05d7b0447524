# The device build: 64-bit ARM with Debian's cross toolchain and the arm64 multiarch libraries
# (scripts/install-deps.sh --arm64). No -march: the code keeps to the device's baseline, ARMv8-A
# with NEON, which every aarch64 processor has.
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian's cross pkg-config reads the arm64 multiarch folders (and /usr/local/lib/aarch64-linux-gnu).
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# The libraries live in the host's multiarch folders, not in a separate system root: find_package and
# find_library look there through CMAKE_LIBRARY_ARCHITECTURE, and never in the x86-64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Test programs run on the build machine under user-mode qemu, which finds the arm64 loader and
# libraries in their multiarch places (the arm64 programs they start reach qemu through the
# kernel's binfmt registration, install-deps.sh --arm64).
find_program(TAVREL_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVREL_QEMU_AARCH64})
