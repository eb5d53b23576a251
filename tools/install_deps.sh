#!/usr/bin/env bash
# The Debian 12 packages the receiver needs to build, test and run.
set -euo pipefail
PKGS=(cmake ninja-build g++ pkg-config
      qt6-base-dev qt6-base-dev-tools libgl-dev
      libfftw3-dev portaudio19-dev libasound2-dev libbenchmark-dev libliquid-dev
      fonts-dejavu-core xvfb xauth xdotool
      pulseaudio pulseaudio-utils libasound2-plugins python3
      clang libclang-rt-14-dev clang-format)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
