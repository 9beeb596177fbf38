#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the panel on the given files when a display
# is there, otherwise the report of `auralens-cli info`. Without files it shows the built-in sample.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh run
# A first configure leaves the tests out (their packages come with `install-deps.sh test`); a build
# tree that ./test.sh configured keeps them. Only the programs and the sample are built here.
configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[[ -f build/CMakeCache.txt ]] || configure+=(-DAURALENS_TESTS=OFF)
cmake -S . -B build "${configure[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target auralens auralens-cli sample >/dev/null

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  files=("build/sample/auralens-sample.mp3")
  echo "run.sh: no file given, showing the built-in sample ${files[0]}" >&2
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -x build/src/shell/auralens ]]; then
  echo "run.sh: running the panel: build/src/shell/auralens ${files[*]}" >&2
  exec build/src/shell/auralens "${files[@]}"
fi
if build/src/cli/auralens-cli --help 2>/dev/null | grep -q 'auralens-cli info'; then
  echo "run.sh: no display or no panel build; running: auralens-cli info ${files[*]}" >&2
  exec build/src/cli/auralens-cli info "${files[@]}"
fi
echo "run.sh: neither the panel nor auralens-cli info is built yet; running: auralens-cli --version" >&2
exec build/src/cli/auralens-cli --version
