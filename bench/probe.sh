#!/usr/bin/env bash
# Times `auralens-cli info --json --no-loudness` over 200 small tagged MP3, FLAC and M4A files
# against MediaInfo (one process over all files) and ffprobe (one process per file), side by side
# in one run, and reports the median cost per file and the peak memory of each.
#
#   bench/probe.sh [BUILD_DIR]      (default: build; RUNS=10 runs of the fast tools, FFPROBE_RUNS=1)
#
# Needs ffmpeg, mediainfo, hyperfine and GNU time (scripts/install-deps.sh installs them).
set -euo pipefail
"$(dirname "$0")/../scripts/install-deps.sh" bench
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/src/cli/auralens-cli"
[[ -x "$cli" ]] || { echo "build auralens-cli first: cmake --build $build --target auralens-cli" >&2; exit 1; }
for tool in ffmpeg ffprobe mediainfo hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

files=200
runs=${RUNS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
media="$work/media"
mkdir -p "$media"

echo "generating $files files in $media …" >&2
for ((i = 0; i < files; i++)); do
  case $((i % 3)) in
    0) ext=mp3; codec=(-c:a libmp3lame -b:a 192k) ;;
    1) ext=flac; codec=(-c:a flac) ;;
    2) ext=m4a; codec=(-c:a aac -b:a 128k) ;;
  esac
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=$((200 + i)):duration=2" -ac 2 \
    "${codec[@]}" -metadata title="Track $i" -metadata artist="Artist $((i % 7))" -metadata album="Album $((i % 5))" \
    -metadata track="$((i % 12 + 1))" -metadata date=2024 -metadata genre=Test \
    "$media/$(printf '%03d' "$i").$ext"
done
list=("$media"/*)
printf '%s\n' "${list[@]}" >"$work/list.txt"

# One command line per tool, over the same files.
ours="$cli info --json --no-loudness ${list[*]} >/dev/null"
mediainfo_cmd="mediainfo --Output=JSON ${list[*]} >/dev/null"
ffprobe_cmd="xargs -a $work/list.txt -n 1 ffprobe -v error -show_format -show_streams >/dev/null"

echo "timing ($runs runs each; ffprobe ${FFPROBE_RUNS:-1}) …" >&2
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/fast.json" \
  -n auralens "$ours" -n mediainfo "$mediainfo_cmd" >&2
hyperfine --style none --runs "${FFPROBE_RUNS:-1}" --export-json "$work/ffprobe.json" -n ffprobe "$ffprobe_cmd" >&2

peak() { # maximum resident set size in kB of one run
  /usr/bin/time -f '%M' -o "$work/rss" bash -c "$1" >/dev/null 2>&1
  cat "$work/rss"
}
rss_ours=$(peak "$ours")
rss_mediainfo=$(peak "$mediainfo_cmd")
rss_ffprobe=$(peak "ffprobe -v error -show_format -show_streams ${list[0]}")

python3 - "$work/fast.json" "$work/ffprobe.json" "$files" "$rss_ours" "$rss_mediainfo" "$rss_ffprobe" <<'PY'
import json, sys
fast, slow, files = json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), int(sys.argv[3])
rss = dict(auralens=int(sys.argv[4]), mediainfo=int(sys.argv[5]), ffprobe=int(sys.argv[6]))
med = {r["command"]: r["median"] for r in fast["results"] + slow["results"]}
per = {k: v / files * 1000 for k, v in med.items()}
print(f"{'tool':<12}{'median total':>14}{'per file':>12}{'peak RSS':>12}")
for k in ("auralens", "mediainfo", "ffprobe"):
    print(f"{k:<12}{med[k]:>12.3f} s{per[k]:>9.2f} ms{rss[k] / 1024:>9.1f} MB")
print(f"auralens / mediainfo per file: {per['auralens'] / per['mediainfo']:.2f}  (goal ≤ 0.50)")
print(f"auralens / ffprobe per file:   {per['auralens'] / per['ffprobe']:.3f}")
print(f"auralens / mediainfo peak memory: {rss['auralens'] / rss['mediainfo']:.2f}  (goal < 1)")
print("(ffprobe peak memory is that of one process for one file)")
PY
