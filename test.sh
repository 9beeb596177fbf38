#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, then the core tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer, then a fixed number of runs of every fuzz target
# from its seeds (scripts/fuzz.sh; AURALENS_SKIP_FUZZ=1 leaves it out). Tests that need a display, a session bus or an
# audio server run under the services scripts/with-services.sh starts.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAURALENS_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
./scripts/with-services.sh ctest --test-dir build --no-tests=error --output-on-failure -j"$jobs"

if [[ "${AURALENS_SKIP_SANITIZERS:-0}" != 1 ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAURALENS_SANITIZE=ON -DAURALENS_CORE_ONLY=ON \
    >/dev/null
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ./scripts/with-services.sh ctest --test-dir build-asan --no-tests=error --output-on-failure -j"$jobs" \
    -LE 'nosanitize'
fi

if [[ "${AURALENS_SKIP_FUZZ:-0}" != 1 ]]; then
  ./scripts/fuzz.sh
fi
