#!/usr/bin/env bash
# The lossless check and the spectrogram (one pass: decode, FFT, judge) against decoding alone, on one
# core, for 10-minute 44.1 kHz/16-bit FLAC and WAV files and a 3-minute 96 kHz/24-bit FLAC.
#
#   bench/spectrum.sh [BUILD_DIR]        (default: build; PAIRS=7 back-to-back pairs per file)
#
# Goal: analysis + spectrogram <= 1.3 x the file's decoding time (the "cpu x" column).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${AURALENS_BENCH_DIR:-${TMPDIR:-/tmp}/auralens-bench-spectrum}
mkdir -p "$work"
bench="$build/bench/bench_spectrum"
[[ -x "$bench" ]] || { echo "build bench_spectrum first: cmake --build $build --target bench_spectrum" >&2; exit 1; }

# Full-band stereo material: pink noise.
make() { # seconds rate output [ffmpeg options]
  [[ -s "$3" ]] && return
  ffmpeg -y -v error -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:duration=$1:seed=5:sample_rate=$2" -ac 2 \
    "${@:4}" "$3"
}
make 600 44100 "$work/ten-minutes.flac" -c:a flac
make 600 44100 "$work/ten-minutes.wav" -c:a pcm_s16le
make 180 96000 "$work/hires-96k.flac" -c:a flac -sample_fmt s32

taskset -c 0 "$bench" --pairs "${PAIRS:-7}" "$work/ten-minutes.flac" "$work/ten-minutes.wav" "$work/hires-96k.flac"
