#!/usr/bin/env bash
# Tags a generated library with ReplayGain, side by side in one run: `auralens-cli replaygain` against
# loudgain (and bs1770gain's scan), wall time on every core, then the values each wrote.
#
#   bench/replaygain.sh [BUILD_DIR]     (default: build; FILES=200 files of SECONDS_EACH=30 s, a quarter each
#                                        MP3, FLAC, Opus and M4A; RUNS=3)
#   SCAN=1 bench/replaygain.sh          measuring only, nothing written, in pairs run by run (farm-bench
#                                        --vs, RUNS pairs): `auralens-cli replaygain --dry-run` against
#                                        loudgain's scan (`-s s`) and against ffmpeg's ebur128=peak=true,
#                                        each over the whole library on every core
#
# Rows (median wall time of a run over the whole library, tags written each time):
#   auralens-cli replaygain   auralens-cli replaygain --force DIR             (all cores)
#   loudgain                  xargs -P CORES loudgain -q -s i …            (one process per file, all cores)
#   bs1770gain                bs1770gain --truepeak FILES… (scan only, one process)
# Values: every file's track gain and peak as auralens wrote them against loudgain's (both -18 LUFS,
# both true peak), and for Opus the R128_TRACK_GAIN. Goal: >= 2x loudgain's throughput; gains within
# 0.1 dB, peaks within 0.1 dB.
set -euo pipefail
"$(dirname "$0")/../scripts/install-deps.sh" bench

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
files=${FILES:-200}
seconds=${SECONDS_EACH:-30}
runs=${RUNS:-3}
cores=$(nproc)
work=${AURALENS_BENCH_DIR:-${TMPDIR:-/tmp}/auralens-bench-replaygain}
[[ $seconds == 30 ]] || work="$work-${seconds}s"
cli="$build/src/cli/auralens-cli"
[[ -x "$cli" ]] || { echo "build auralens-cli first: cmake --build $build --target auralens-cli" >&2; exit 1; }
for tool in ffmpeg hyperfine loudgain bs1770gain python3 /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh bench installs it)" >&2; exit 1; }
done

mkdir -p "$work/source"
echo "Generating $files files in $work …" >&2
formats=(mp3 flac opus m4a)
codecs=("-c:a libmp3lame -q:a 2" "-c:a flac" "-c:a libopus -b:a 128k" "-c:a aac -b:a 192k")
for ((i = 0; i < files; i++)); do
  k=$((i % 4))
  f="$work/source/$(printf '%03d' "$i").${formats[$k]}"
  [[ -s $f ]] && continue
  # Different loudness and crest per file: pink noise at a level of its own with a tone and clicks.
  level=$(python3 -c "print(0.05 + 0.6 * (($i * 37) % 100) / 100)")
  # shellcheck disable=SC2086
  ffmpeg -v error -y -f lavfi -i "anoisesrc=color=pink:amplitude=$level:duration=$seconds:seed=$i" \
    -f lavfi -i "sine=frequency=$((200 + i * 7)):duration=$seconds" \
    -filter_complex "[0][1]amerge=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo" \
    ${codecs[$k]} "$f"
done

if [[ ${SCAN:-0} == 1 ]]; then
  command -v farm-bench >/dev/null || { echo "missing farm-bench" >&2; exit 1; }
  timeout=$((runs * 2 * files * seconds / 4 + 120))
  ((timeout > 3600)) && timeout=3600
  echo "auralens-cli replaygain --dry-run vs loudgain -s s, $files files of $seconds s, $cores cores:"
  farm-bench -n "$runs" --warmup 1 --timeout "$timeout" \
    --vs "sh -c 'ls $work/source/* | xargs -P $cores -n 1 loudgain -q -s s'" \
    -- "$cli" replaygain --dry-run --force "$work/source"
  echo "auralens-cli replaygain --dry-run vs ffmpeg ebur128=peak=true (one process per file):"
  farm-bench -n "$runs" --warmup 1 --timeout "$timeout" \
    --vs "sh -c 'ls $work/source/* | xargs -P $cores -I{} ffmpeg -v error -nostats -i {} -af ebur128=peak=true -f null -'" \
    -- "$cli" replaygain --dry-run --force "$work/source"
  exit 0
fi

reset() { rm -rf "$work/$1" && cp -r "$work/source" "$work/$1"; }
hyperfine -N --style none --runs "$runs" --export-json "$work/times.json" \
  --prepare "bash -c 'rm -rf $work/ours && cp -r $work/source $work/ours'" \
  -n "auralens-cli replaygain" "$cli replaygain --force $work/ours" \
  --prepare "bash -c 'rm -rf $work/theirs && cp -r $work/source $work/theirs'" \
  -n "loudgain" "bash -c 'ls $work/theirs/* | xargs -P $cores -n 1 loudgain -q -s i'" \
  --prepare "true" \
  -n "bs1770gain (scan)" "bash -c 'bs1770gain --truepeak $work/source/* >/dev/null'" >/dev/null
reset ours
reset theirs
"$cli" replaygain --force "$work/ours" >/dev/null
ls "$work/theirs"/* | xargs -P "$cores" -n 1 loudgain -q -s i >/dev/null 2>&1

/usr/bin/python3 - "$work" "$files" <<'EOF'
import json, os, statistics, sys
import mutagen
work, count = sys.argv[1], int(sys.argv[2])
times = {r["command"]: statistics.median(r["times"]) for r in json.load(open(f"{work}/times.json"))["results"]}
print(f"ReplayGain over {count} files of 30 s (MP3, FLAC, Opus, M4A), {os.cpu_count()} cores, median wall:")
for name, t in times.items():
    print(f"  {name:26s} {t:7.2f} s   {count / t:6.1f} files/s")
print(f"  loudgain / auralens: {times['loudgain'] / times['auralens-cli replaygain']:.2f}x")

def tags(path):
    f = mutagen.File(path)
    out = {}
    for key, value in (f.tags or {}).items():
        k = key.lower().split(":")[-1]
        if "replaygain_track" in k or "r128_track" in k:
            v = value[0] if isinstance(value, list) else value
            v = v.decode() if isinstance(v, (bytes, bytearray)) else str(v)
            if hasattr(value, "text"):
                v = str(value.text[0])
            out[k] = v
    return out

def number(text):
    return float(str(text).split()[0])

gains, peaks = [], []
for name in sorted(os.listdir(f"{work}/source")):
    ours, theirs = tags(f"{work}/ours/{name}"), tags(f"{work}/theirs/{name}")
    if name.endswith(".opus"):
        if "r128_track_gain" in ours and "r128_track_gain" in theirs:
            gains.append(abs(int(ours["r128_track_gain"]) - int(theirs["r128_track_gain"])) / 256)
        continue
    if "replaygain_track_gain" in ours and "replaygain_track_gain" in theirs:
        gains.append(abs(number(ours["replaygain_track_gain"]) - number(theirs["replaygain_track_gain"])))
    if "replaygain_track_peak" in ours and "replaygain_track_peak" in theirs:
        import math
        a, b = number(ours["replaygain_track_peak"]), number(theirs["replaygain_track_peak"])
        peaks.append(abs(20 * math.log10(a / b)))
print(f"track gain |ours - loudgain|: files {len(gains)}, max {max(gains):.3f} dB, median {statistics.median(gains):.3f} dB")
if peaks:
    print(f"track peak |ours - loudgain|: files {len(peaks)}, max {max(peaks):.3f} dB, median {statistics.median(peaks):.3f} dB")
EOF
