#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need.
#   scripts/install-deps.sh [--arm64]   with --arm64 also the cross toolchain, qemu and the arm64
#                                        libraries for the device build (scripts/build.sh --arm64)
# Idempotent: prints nothing and touches nothing when all is present. With TAVREL_NO_INSTALL set
# (.ci/run sets it once its own install is done) it fails rather than install anything.
set -euo pipefail

# A later step of a CI run that still installs something would build against other files than the
# steps before it did.
about_to_install() {
  if [ -n "${TAVREL_NO_INSTALL:-}" ]; then
    echo "install-deps.sh: $* still to install after the run's own install step (TAVREL_NO_INSTALL)" >&2
    exit 1
  fi
}

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libglibmm-2.4-dev libsigc++-2.0-dev nlohmann-json3-dev libyaml-cpp-dev
  libboost-program-options-dev libasound2-dev alsa-utils libsystemd-dev libflac-dev flac
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamermm-1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-x
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-plugins-base-apps sox
  libnm-dev libusb-1.0-0-dev libfreetype-dev libcairo2-dev librsvg2-dev fonts-dejavu-core
  libcmark-gfm-dev libcmark-gfm-extensions-dev libcpp-httplib-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev systemd-journal-remote chromium
  fonts-inter fonts-font-awesome dbus python3-dbusmock e2fsprogs mount
  clang-14 libclang-rt-14-dev
)

# Debian 12 cannot install these -dev packages beside their x86-64 forms (they are not Multi-Arch:
# same, or need one that is not). For arm64 the libraries and what their pkg-config files require
# come as packages, and the -dev package's own arm64 files (pkg-config files, link names, the
# configuration headers below the library folder) are unpacked into $arm64_local; its headers are
# the x86-64 package's, which apt keeps at the same version as the arm64 library.
declare -A arm64_instead=(
  [libyaml-cpp-dev]="libyaml-cpp0.7"
  [libgstreamer-plugins-base1.0-dev]="libgstreamer-plugins-base1.0-0 liborc-0.4-dev zlib1g-dev"
  [libgstreamermm-1.0-dev]="libgstreamermm-1.0-1"
)
arm64_local=/usr/local/lib/aarch64-linux-gnu
arm64=""
if [ "${1:-}" = "--arm64" ]; then
  arm64=1
  native=("${packages[@]}")
  # With GStreamer's base and good plugins the ARM tests decode and write samples as the device does.
  packages+=(crossbuild-essential-arm64 qemu-user-static
             gstreamer1.0-plugins-base:arm64 gstreamer1.0-plugins-good:arm64)
  for p in "${native[@]}"; do
    case $p in
      libclang-rt-*) ;;  # clang's runtimes serve the x86-64 sanitizer and fuzz builds only
      lib*-dev)
        if [ -n "${arm64_instead[$p]:-}" ]; then
          for q in ${arm64_instead[$p]}; do packages+=("$q:arm64"); done
        else
          packages+=("$p:arm64")
        fi ;;
    esac
  done
fi

# One look at dpkg's database for all of them; a package of the machine's own architecture may be
# listed with or without it.
native_arch=$(dpkg --print-architecture)
declare -A installed=()
while read -r name status; do
  [ "$status" = "ii" ] && installed[$name]=1 && installed[${name%:"$native_arch"}]=1
done < <(dpkg-query -W -f='${binary:Package} ${db:Status-Abbrev}\n' 2>/dev/null)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ -n "$arm64" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  about_to_install "the arm64 architecture"
  $SUDO dpkg --add-architecture arm64
fi
if [ ${#missing[@]} -ne 0 ]; then
  about_to_install "${missing[*]}"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  # An arm64 package that cannot stand beside its x86-64 form would take that one away: stop instead.
  $SUDO apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}" >/dev/null
fi

if [ -n "$arm64" ]; then
  shopt -s nullglob
  for dev in "${!arm64_instead[@]}"; do
    # The -dev package is built from the same source as its library, at the same version.
    library=${arm64_instead[$dev]%% *}
    version=$(dpkg-query -W -f='${Version}' "$library:arm64")
    stamp="$arm64_local/.unpacked-$dev"
    [ "$(cat "$stamp" 2>/dev/null)" = "$version" ] && continue
    about_to_install "the arm64 files of $dev $version"
    echo "Unpacking the arm64 files of $dev $version into $arm64_local"
    tmp=$(mktemp -d)
    # Into a private folder of our own, which apt's unprivileged download user cannot write to.
    (cd "$tmp" && apt-get download -qq -o APT::Sandbox::User=root "$dev:arm64=$version")
    dpkg-deb -x "$tmp"/*.deb "$tmp/root"
    $SUDO mkdir -p "$arm64_local/pkgconfig"
    # Link names point at the packaged library; the pkg-config files' library folder is this one.
    for f in "$tmp/root/usr/lib/aarch64-linux-gnu"/*.so; do
      $SUDO ln -sfn "/usr/lib/aarch64-linux-gnu/$(readlink "$f")" "$arm64_local/$(basename "$f")"
    done
    for f in "$tmp/root/usr/lib/aarch64-linux-gnu/pkgconfig"/*.pc; do
      sed "s|^libdir=.*|libdir=$arm64_local|" "$f" | $SUDO tee "$arm64_local/pkgconfig/$(basename "$f")" >/dev/null
    done
    for d in "$tmp/root/usr/lib/aarch64-linux-gnu"/*/; do
      case $(basename "$d") in pkgconfig|cmake) ;; *) $SUDO cp -r "$d" "$arm64_local/" ;; esac
    done
    echo "$version" | $SUDO tee "$stamp" >/dev/null
    rm -rf "$tmp"
  done
  shopt -u nullglob

  # The programs the ARM tests start (their own binary again for a death test, GStreamer's plugin
  # scanner) are arm64 ones too: the kernel hands them to qemu, as Debian's binfmt setup does on a
  # machine that systemd runs.
  binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e "$binfmt/qemu-aarch64" ]; then
    mountpoint -q "$binfmt" || $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
    sed 's|:[^:]*:[A-Z]*$|:/usr/bin/qemu-aarch64-static:F|' /usr/lib/binfmt.d/qemu-aarch64.conf |
      $SUDO tee "$binfmt/register" >/dev/null
  fi
fi

# The viewer's browser test drives the Debian chromium through playwright-core, pinned by its
# package-lock.json. Node and npm come with the machine; Debian's npm stands in where they don't.
browser_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/viewer/browser"
if [ ! -f "$browser_dir/node_modules/playwright-core/package.json" ]; then
  about_to_install "playwright-core"
  if ! command -v npm >/dev/null; then
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
  fi
  echo "Installing playwright-core for the browser tests"
  (cd "$browser_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
