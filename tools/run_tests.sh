#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds everything and
# runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
