#!/usr/bin/env bash
# Installs what is missing, builds and runs tavrel on the virtual sound card, with its state file
# and folders in a per-user data folder (default ~/.local/share/tavrel). Further arguments go to
# tavrel and replace the defaults below, e.g. scripts/run.sh --init /tmp/state.json
#
# The tests run it on the tree they were built in, with the viewer's page installed into a prefix
# of their own, so that nothing is built or installed on the machine meanwhile:
#   TAVREL_BUILD_DIR=<built tree> TAVREL_INSTALL_PREFIX=<folder> scripts/run.sh ...
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${TAVREL_BUILD_DIR:-} ]]; then
    build_dir=$TAVREL_BUILD_DIR
    prefix=${TAVREL_INSTALL_PREFIX:?TAVREL_INSTALL_PREFIX names where the page is installed}
    cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P "$build_dir/app/viewer/cmake_install.cmake" >/dev/null
else
    bash scripts/install-deps.sh
    build_dir=$(bash scripts/build.sh | tail -n 1)
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
fi
# Off the device, sound goes through the project's virtual sound card (ALSA device "tavrel_virtual");
# TAVREL_VIRTUAL_CARD_CAPTURE / TAVREL_VIRTUAL_CARD_PLAYBACK name a WAV file to play into the inputs
# and one to write the outputs to.
export ALSA_CONFIG_PATH="${ALSA_CONFIG_PATH:-$PWD/app/audio/virtual-card/asound.conf}"
export ALSA_PLUGIN_DIR="${ALSA_PLUGIN_DIR:-$(realpath "$build_dir")/alsa-plugins}"
data_dir="${TAVREL_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/tavrel}"
mkdir -p "$data_dir"
defaults=()
add_default() {
    local option=$1 value=$2 arg
    for arg in "${args[@]}"; do
        [[ $arg == "--$option" || $arg == "--$option="* ]] && return
    done
    defaults+=("--$option" "$value")
}
args=("$@")
add_default alsa tavrel_virtual
add_default alsa-controls tavrel_virtual
add_default init "$data_dir/state.json"
add_default root-dir "$data_dir/Music/"
add_default debug-dir "$data_dir/Debug/"
add_default beat-library "$data_dir/beat-library.json"
add_default settings-dir "$data_dir/settings/"
# The viewer's page as installed (the program's own default is the device's folder).
add_default viewer-dir "$prefix/share/tavrel/viewer"
# Without a framebuffer the screen is drawn into a file in the data folder (fb-to-png turns it into
# a picture).
if [[ ! -e /dev/fb0 ]]; then
    framebuffer_given=""
    for arg in "${args[@]}"; do
        [[ $arg == "--framebuffer" || $arg == "--framebuffer="* ]] && framebuffer_given=1
    done
    if [[ -z $framebuffer_given ]]; then
        touch "$data_dir/screen.fb"
        add_default framebuffer "$data_dir/screen.fb"
        add_default screen-resolution 1280x800
    fi
fi
exec "$build_dir/app/tavrel" "${defaults[@]}" "$@"
