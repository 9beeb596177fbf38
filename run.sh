#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the given files.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
echo "run.sh: the panel and auralens-cli info are not built yet; running: auralens-cli --version" >&2
exec build/src/cli/auralens-cli --version
