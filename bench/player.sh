#!/usr/bin/env bash
# Playback costs side by side in one run: AudioPlayer playing a 44.1 kHz stereo MP3 in real time
# through the null output (and, with SYSTEM=1, through the system output), against FFmpeg decoding
# the same file at real-time pace (ffmpeg -re … -f null -), the reference for "decoding as it plays".
#
#   bench/player.sh [BUILD_DIR]      (default: build; SECONDS_PLAYED=20)
#
# Goals: AudioPlayer < 3 % of one core; play() to the first frame handed to the output < 30 ms.
set -euo pipefail
"$(dirname "$0")/../scripts/install-deps.sh" bench

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
played=${SECONDS_PLAYED:-20}
work=${AURALENS_BENCH_DIR:-${TMPDIR:-/tmp}/auralens-bench-player}
mkdir -p "$work"

player="$build/bench/bench_player"
[[ -x "$player" ]] || { echo "build bench_player first: cmake --build $build --target bench_player" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "missing ffmpeg (scripts/install-deps.sh installs it)" >&2; exit 1; }

mp3="$work/music.mp3"
if [[ ! -s "$mp3" ]]; then
  # Music-like material (noise and a tone), LAME VBR at 44.1 kHz, a minute long.
  ffmpeg -y -v error -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:duration=60:seed=7" \
    -f lavfi -i "sine=frequency=330:duration=60" \
    -filter_complex "[0][1]amerge=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" \
    -c:a libmp3lame -q:a 2 "$mp3"
fi

"$player" --seconds "$played" "$mp3"
if [[ "${SYSTEM:-0}" == 1 ]]; then
  "$player" --system --seconds "$played" "$mp3"
fi

# The reference: FFmpeg's own decoder paced to real time. CPU = user + system over wall time.
TIMEFORMAT='%R %U %S'
reference=$( { time ffmpeg -v error -re -t "$played" -i "$mp3" -f null - ; } 2>&1 | tail -1)
read -r wall user sys <<<"$reference"
awk -v w="$wall" -v u="$user" -v s="$sys" \
  'BEGIN { printf "CPU of ffmpeg -re decoding the same file (%.1f s wall): %.2f %% of one core\n", w, 100 * (u + s) / w }'
