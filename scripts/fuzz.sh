#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-14 (in build-fuzz/, instrumented with ASan+UBSan)
# and runs each one from its seeds in fuzz/seeds/NAME/.
#   scripts/fuzz.sh                  regression run: a fixed number of inputs per target, fixed seed
#                                    (test.sh runs this; AURALENS_FUZZ_RUNS overrides the number)
#   scripts/fuzz.sh --time SECONDS   each target for that long; what it finds stays in
#                                    build-fuzz/corpus/NAME and is replayed by later long runs
#   scripts/fuzz.sh --time S NAME…   only the named targets (mp3_header, tag_text, …)
# A crash stops the run with the sanitizer's report; the input is kept as build-fuzz/crash-NAME-*.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${AURALENS_FUZZ_RUNS:-3000}
seconds=
if [[ "${1:-}" == --time ]]; then
  seconds=$2
  shift 2
fi

all=$(cd fuzz && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')
names=${*:-$all}
targets=$(for n in $names; do echo "fuzz_$n"; done)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAURALENS_FUZZ=ON -DAURALENS_CORE_ONLY=ON -DAURALENS_TESTS=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build build-fuzz -j"$(nproc)" --target $targets

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for name in $names; do
  seeds=fuzz/seeds/$name
  log=build-fuzz/$name.log
  if [[ -n $seconds ]]; then
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    options=(-max_total_time="$seconds" "$corpus" "$seeds")
  else
    mkdir -p "$scratch/$name"
    options=(-runs="$runs" -seed=1 "$scratch/$name" "$seeds")
  fi
  if ! "build-fuzz/fuzz/fuzz_$name" -max_len=65536 -artifact_prefix="build-fuzz/crash-$name-" "${options[@]}" \
    >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz_$name: failed (input kept as build-fuzz/crash-$name-*)" >&2
    exit 1
  fi
  echo "fuzz_$name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || echo done), no crash"
done
