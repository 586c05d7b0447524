#!/usr/bin/env bash
# Installs what is missing, builds and runs tavrel on its embedded defaults.
# Further arguments go to tavrel, e.g. scripts/run.sh --init /tmp/state.json
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=$(bash scripts/build.sh | tail -n 1)
# Off the device, sound goes through the project's virtual sound card (ALSA device "tavrel_virtual");
# TAVREL_VIRTUAL_CARD_CAPTURE / TAVREL_VIRTUAL_CARD_PLAYBACK name a WAV file to play into the inputs
# and one to write the outputs to.
export ALSA_CONFIG_PATH="${ALSA_CONFIG_PATH:-$PWD/app/audio/virtual-card/asound.conf}"
export ALSA_PLUGIN_DIR="${ALSA_PLUGIN_DIR:-$PWD/$build_dir/alsa-plugins}"
exec "$build_dir/app/tavrel" "$@"
