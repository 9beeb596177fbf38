#!/usr/bin/env bash
# Times changing the title of a 10 MB MP3 with a 500 KB cover, side by side in one run: a plain cp
# of the file, id3v2, mid3v2 (python3-mutagen), eyeD3, kid3-cli and `auralens-cli set` (a verified
# write: backup clone, save, reopen, check, audio payload digest, clean-up), then the verified write
# alone, in-process (bench_tagwrite). Then a batch: the title of 200 MP3 files (1 MB, with a cover)
# set by one `auralens-cli set --key … --value … FILE…`, by one auralens-cli process per file, by a
# loop of mid3v2 processes, by one mid3v2 over all files, and by one kid3-cli over all files.
#
#   bench/tagwrite.sh [BUILD_DIR]        (default: build; needs hyperfine; BATCH_RUNS=3)
set -euo pipefail
"$(dirname "$0")/../scripts/install-deps.sh" bench

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/src/cli/auralens-cli
bench=$build/bench/bench_tagwrite
for tool in hyperfine ffmpeg /usr/bin/python3 "$cli"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=250" -ac 2 -c:a libmp3lame -b:a 320k big.mp3
ffmpeg -hide_banner -loglevel error -f lavfi -i "nullsrc=s=720x720,geq=random(1)*255:random(2)*255:random(3)*255" \
  -frames:v 1 -q:v 3 cover.jpg
/usr/bin/python3 - <<'PY'
from mutagen.id3 import ID3, APIC, TIT2, TPE1, TALB
t = ID3()
t.add(TIT2(encoding=3, text="Old title"))
t.add(TPE1(encoding=3, text="Artist"))
t.add(TALB(encoding=3, text="Album"))
t.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=open("cover.jpg", "rb").read()))
t.save("big.mp3", v2_version=3)
PY
echo "file: $(stat -c %s big.mp3) bytes, cover: $(stat -c %s cover.jpg) bytes"

commands=(-n cp "cp big.mp3 copy.mp3")
prepare=()
add() { # name, file, command
  cp big.mp3 "$2"
  commands+=(-n "$1" "$3")
}
command -v id3v2 >/dev/null && add id3v2 id3v2.mp3 'id3v2 -t "Title $RANDOM" id3v2.mp3'
command -v mid3v2 >/dev/null && add mid3v2 mid3v2.mp3 'mid3v2 -t "Title $RANDOM" mid3v2.mp3'
command -v eyeD3 >/dev/null && add eyeD3 eyed3.mp3 'eyeD3 -Q -t "Title $RANDOM" eyed3.mp3 >/dev/null'
command -v kid3-cli >/dev/null && add kid3-cli kid3.mp3 "kid3-cli -c \"set title 'Title \$RANDOM'\" kid3.mp3"
add auralens-cli auralens.mp3 "\"$cli\" set auralens.mp3 TITLE \"Title \$RANDOM\""

export XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$work/runtime"
hyperfine -S bash --warmup 3 --runs 20 --export-json times.json "${commands[@]}" >/dev/null

in_process=""
if [[ -x "$bench" ]]; then
  cp big.mp3 inprocess.mp3
  AURALENS_BENCH_FILE=$work/inprocess.mp3 "$bench" --benchmark_format=json --benchmark_out=inprocess.json \
    --benchmark_out_format=json >/dev/null 2>&1 || true
  in_process=inprocess.json
fi

# The batch: 200 copies of a 1 MB MP3 with the same cover.
mkdir batch
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=330:duration=25" -ac 2 -c:a libmp3lame -b:a 320k \
  small.mp3
/usr/bin/python3 - <<'PY'
from mutagen.id3 import ID3, APIC, TIT2, TPE1
t = ID3()
t.add(TIT2(encoding=3, text="Old title"))
t.add(TPE1(encoding=3, text="Artist"))
t.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=open("cover.jpg", "rb").read()))
t.save("small.mp3", v2_version=3)
PY
for i in $(seq -w 1 200); do cp small.mp3 "batch/$i.mp3"; done
echo "batch: 200 files of $(stat -c %s small.mp3) bytes"
batch=(-n "auralens-cli batch" "\"$cli\" set --key TITLE --value \"Title \$RANDOM\" batch/*.mp3 >/dev/null"
       -n "auralens-cli per file" "for f in batch/*.mp3; do \"$cli\" set \"\$f\" TITLE \"Title \$RANDOM\"; done")
command -v mid3v2 >/dev/null && batch+=(
  -n "mid3v2 loop" 'for f in batch/*.mp3; do mid3v2 -t "Title $RANDOM" "$f"; done'
  -n "mid3v2 one process" 'mid3v2 -t "Title $RANDOM" batch/*.mp3')
command -v kid3-cli >/dev/null && batch+=(-n "kid3-cli one process" "kid3-cli -c \"set title 'Title \$RANDOM'\" batch/*.mp3")
hyperfine -S bash --warmup 1 --runs "${BATCH_RUNS:-3}" --export-json batch.json "${batch[@]}" >/dev/null
# Each one-process tool really writes every file: a fixed title, then read back by mutagen.
check_batch() { # name, command with @T@ where the title goes
  bash -c "${2//@T@/Check}" >/dev/null 2>&1 || true
  /usr/bin/python3 - "$1" <<'PY'
import glob, sys
from mutagen.id3 import ID3
files = glob.glob("batch/*.mp3")
ok = sum(1 for f in files if str(ID3(f).get("TIT2")) == "Check")
print(f"batch check, {sys.argv[1]}: {ok} of {len(files)} files carry the new title")
PY
  bash -c "${2//@T@/Reset}" >/dev/null 2>&1 || true
}
check_batch "auralens-cli batch" "\"$cli\" set --key TITLE --value @T@ batch/*.mp3"
command -v mid3v2 >/dev/null && check_batch "mid3v2 one process" 'mid3v2 -t @T@ batch/*.mp3'
command -v kid3-cli >/dev/null && check_batch "kid3-cli one process" "kid3-cli -c \"set title @T@\" batch/*.mp3"

/usr/bin/python3 - "$in_process" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open("times.json"))["results"]}
rows = [(name, r["mean"] * 1000, r["stddev"] * 1000) for name, r in results.items()]
if sys.argv[1]:
    try:
        b = json.load(open(sys.argv[1]))["benchmarks"][0]
        rows.append(("verified write, in-process", b["real_time"], 0.0))
    except Exception:
        pass
cp = results["cp"]["mean"] * 1000
mid = results["mid3v2"]["mean"] * 1000 if "mid3v2" in results else None
print(f"{'tool':28} {'mean ms':>9} {'± ms':>7} {'× cp':>6} {'× mid3v2':>9}")
for name, mean, sd in rows:
    ratio = f"{mean / mid:9.2f}" if mid else f"{'-':>9}"
    print(f"{name:28} {mean:9.1f} {sd:7.1f} {mean / cp:6.1f} {ratio}")
PY
/usr/bin/python3 - <<'PY'
import json
results = {r["command"]: r for r in json.load(open("batch.json"))["results"]}
ours = results["auralens-cli batch"]["median"]
print()
print(f"{'batch of 200 files':28} {'median s':>9} {'per file ms':>12} {'× ours':>7}")
for name, r in results.items():
    print(f"{name:28} {r['median']:9.2f} {r['median'] / 200 * 1000:12.1f} {r['median'] / ours:7.2f}")
PY
