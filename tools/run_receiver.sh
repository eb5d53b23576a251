#!/usr/bin/env bash
# Installs what the receiver needs (Debian 12, as root), builds it and starts
# it: build/bin/sdr_tq, with its settings in build/bin/settings/.
#
# Sound goes through PortAudio and ALSA's default device, which is the sound
# server (PulseAudio or PipeWire) when one runs. Without any sound card the
# window still opens; the engine prints its device messages and the spectrum
# stays empty.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh
# The MIXER PLAY / MIXER REC buttons open the desktop's sound mixer.
if ! command -v pavucontrol >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq pavucontrol || true
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target sdr_tq -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No screen to show the window on (a server, a container): run on a
  # virtual one so the receiver still starts.
  echo "run_receiver: no DISPLAY; starting the receiver on a virtual screen (xvfb-run)" >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/sdr_tq "$@"
fi
exec build/bin/sdr_tq "$@"
