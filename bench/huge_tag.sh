#!/usr/bin/env bash
# Times reading a tag of 100,000 ID3v2 frames (a 3 MB tag of distinct TXXX frames before a short MP3):
# `auralens-cli info --json --no-loudness` against mutagen (the whole tag), and MediaInfo and ExifTool
# where installed, side by side in one run. Every tool must read all 100,000 frames; the script checks
# that ours lists them all before it times anything.
#
#   bench/huge_tag.sh [BUILD_DIR]      (default: build; RUNS=5 runs of each tool, COUNT=100000 frames)
#
# Needs ffmpeg, python3-mutagen, hyperfine (scripts/install-deps.sh bench installs them and the peers).
set -euo pipefail
"$(dirname "$0")/../scripts/install-deps.sh" bench
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/src/cli/auralens-cli"
[[ -x "$cli" ]] || { echo "build auralens-cli first: cmake --build $build --target auralens-cli" >&2; exit 1; }
for tool in ffmpeg hyperfine /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

count=${COUNT:-100000}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=2" -ac 2 \
  -map_metadata -1 -fflags +bitexact -c:a libmp3lame -write_id3v2 0 "$work/audio.mp3"
/usr/bin/python3 tests/common/huge_tags.py txxx "$count" "$work/audio.mp3" "$work/huge.mp3"
file="$work/huge.mp3"
echo "$(stat -c %s "$file") bytes, $count TXXX frames" >&2

listed=$("$cli" info --json --no-loudness "$file" | /usr/bin/python3 -c \
  'import json, sys; print(sum(t["key"].startswith("key") for t in json.load(sys.stdin)[0]["rawTags"]))')
[[ "$listed" == "$count" ]] || { echo "auralens-cli listed $listed of $count tags" >&2; exit 1; }

commands=(-n auralens "$cli info --json --no-loudness $file >/dev/null"
  -n mutagen "/usr/bin/python3 -c 'import mutagen, sys; assert len(mutagen.File(sys.argv[1]).tags) >= $count' $file")
# A peer that needs more than PEER_LIMIT seconds (default 60) for one run is reported, not timed.
peer() {
  local name=$1 command=$2 start end
  command -v "${command%% *}" >/dev/null || return 0
  start=$(date +%s.%N)
  if timeout "${PEER_LIMIT:-60}" bash -c "$command" >/dev/null 2>&1; then
    commands+=(-n "$name" "$command")
  else
    echo "$name: no result within ${PEER_LIMIT:-60} s (one run)" >&2
    echo "$name: > ${PEER_LIMIT:-60} s" >>"$work/slow.txt"
  fi
}
peer mediainfo "mediainfo --Output=JSON $file >/dev/null"
peer exiftool "exiftool -j -a -u $file >/dev/null"
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/times.json" "${commands[@]}" >&2

/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours = results["auralens"]
print(f"{'tool':<12}{'median wall':>14}{'user+sys':>12}")
for name, r in results.items():
    print(f"{name:<12}{r['median']:>12.3f} s{r['user'] + r['system']:>10.3f} s")
print(f"auralens CPU: {ours['user'] + ours['system']:.3f} s (goal <= 1 s for the whole read)")
for name, r in results.items():
    if name != "auralens":
        print(f"auralens / {name} wall: {ours['median'] / r['median']:.3f}")
PY
[[ -f "$work/slow.txt" ]] && cat "$work/slow.txt"
exit 0
