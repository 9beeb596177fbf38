#!/usr/bin/env bash
# Times a whole-file loudness measurement against peer tools, side by side in one run, on
# 10-minute stereo MP3 (LAME V2), FLAC and Opus files, and the peak memory of a measurement of a
# one-hour file.
#
#   bench/loudness.sh [BUILD_DIR]        (default: build; RUNS=5 timed runs per command, PAIRS=9)
#
# Rows per format (medians of wall time; CPU = user + system, mean):
#   ffmpeg decode      ffmpeg -i F -f null -           (FFmpeg decoding alone, the reference)
#   our decode         bench_decode F                  (AudioDecoder to the end)
#   our measurement    bench_decode --measure F        (LoudnessMeter::measure: decode + meter)
#   auralens-cli info  auralens-cli info --json F      (probe + loudness; only when the CLI reports loudness)
#   ffmpeg ebur128     ffmpeg -i F -af ebur128 -f null -
#   bs1770gain         bs1770gain -i F
#   loudgain           loudgain -q -s s F              (scan only, no tags written)
# Then PAIRS rounds of our decode and our measurement back to back (the meter's share, free of the
# machine's drift between hyperfine's batches).
# Goals: our measurement <= 1.10 x our decode (CPU; wall <= 1.05 x on an idle machine); ffmpeg ebur128 >= 1.3 x and bs1770gain >= 2 x our
# measurement on every format; peak memory for one hour < 64 MB.
set -euo pipefail
"$(dirname "$0")/../scripts/install-deps.sh" bench

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
pairs=${PAIRS:-9}
work=${AURALENS_BENCH_DIR:-${TMPDIR:-/tmp}/auralens-bench-loudness}
mkdir -p "$work"

decode="$build/bench/bench_decode"
cli="$build/src/cli/auralens-cli"
[[ -x "$decode" ]] || { echo "build bench_decode first: cmake --build $build --target bench_decode" >&2; exit 1; }
for tool in ffmpeg lame flac opusenc hyperfine bs1770gain loudgain /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

# Music-like stereo material: pink noise left, a tone with noise right, loud and quiet passages.
source_wav() { # seconds output
  [[ -s "$2" ]] && return
  ffmpeg -y -v error -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:duration=$1:seed=11" \
    -f lavfi -i "anoisesrc=color=brown:amplitude=0.2:duration=$1:seed=12" -f lavfi -i "sine=frequency=220:duration=$1" \
    -filter_complex "[1][2]amix=inputs=2[r];[0][r]amerge=inputs=2,aformat=sample_rates=44100:channel_layouts=stereo:sample_fmts=s16,volume='0.55+0.45*sin(t/7)':eval=frame" \
    -fflags +bitexact "$2"
}

echo "Generating 10-minute test files in $work …" >&2
source_wav 600 "$work/source.wav"
[[ -s "$work/ten.mp3" ]] || lame --silent -V 2 "$work/source.wav" "$work/ten.mp3"
[[ -s "$work/ten.flac" ]] || flac -s -f -o "$work/ten.flac" "$work/source.wav"
[[ -s "$work/ten.opus" ]] || opusenc --quiet "$work/source.wav" "$work/ten.opus" 2>/dev/null

cli_measures=0
if [[ -x "$cli" ]] && "$cli" info --json "$work/ten.flac" 2>/dev/null | grep -qi 'loudness'; then
  cli_measures=1
fi

for format in mp3 flac opus; do
  f="$work/ten.$format"
  echo "Timing $format ($runs runs each) …" >&2
  commands=(
    -n "ffmpeg decode" "ffmpeg -v quiet -i $f -f null -"
    -n "our decode" "$decode $f"
    -n "our measurement" "$decode --measure $f"
  )
  if [[ $cli_measures == 1 ]]; then commands+=(-n "auralens-cli info" "$cli info --json $f"); fi
  commands+=(
    -n "ffmpeg ebur128" "ffmpeg -v info -nostats -i $f -af ebur128=framelog=verbose -f null -"
    -n "bs1770gain" "bs1770gain -i $f"
    -n "loudgain" "loudgain -q -s s $f"
  )
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/$format.json" "${commands[@]}" >/dev/null
done

# The meter's cost on top of decoding is a difference of a few per cent, smaller than the drift of a
# shared machine over the minute hyperfine spends on each command. So the two also run in pairs, one
# right after the other (in alternating order), and the ratio is taken within each pair.
echo "Pairing our decode with our measurement ($pairs rounds per format) …" >&2
python3 - "$decode" "$work" "$pairs" >"$work/pairs.json" <<'EOF'
import json, os, resource, subprocess, sys, time
decode, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
def run(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(args, stdout=subprocess.DEVNULL, check=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
pairs = {}
for fmt in ("mp3", "flac", "opus"):
    f = os.path.join(work, "ten." + fmt)
    pairs[fmt] = []
    for i in range(rounds):
        got = {}
        for measure in ((False, True) if i % 2 == 0 else (True, False)):
            got[measure] = run([decode] + (["--measure"] if measure else []) + [f])
        pairs[fmt].append({"wall": got[True][0] / got[False][0], "cpu": got[True][1] / got[False][1]})
json.dump(pairs, sys.stdout)
EOF

echo "Generating a one-hour FLAC for the memory check …" >&2
if [[ ! -s "$work/hour.flac" ]]; then
  source_wav 3600 "$work/hour.wav"
  flac -s -f -o "$work/hour.flac" "$work/hour.wav" 2>/dev/null
  rm -f "$work/hour.wav"
fi
peak_kb() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
{
  echo "our measurement $(peak_kb "$decode" --measure "$work/hour.flac")"
  echo "our decode $(peak_kb "$decode" "$work/hour.flac")"
  if [[ $cli_measures == 1 ]]; then echo "auralens-cli info $(peak_kb "$cli" info --json "$work/hour.flac")"; fi
  echo "ffmpeg ebur128 $(peak_kb ffmpeg -v quiet -i "$work/hour.flac" -af ebur128=framelog=verbose -f null -)"
} >"$work/memory.txt"

# Loudness each tool reports for the 10-minute files, as a cross-check of the figures.
values() {
  for format in mp3 flac opus; do
    f="$work/ten.$format"
    ours=$("$decode" --measure "$f" | cut -f2)
    theirs=$(ffmpeg -hide_banner -nostats -i "$f" -af ebur128=framelog=verbose -f null - 2>&1 | sed -n 's/^ *I: *\(-*[0-9.]*\) LUFS/\1 LUFS/p' | tail -n 1)
    echo "$format	$ours	$theirs"
  done
}
values >"$work/values.txt"

python3 - "$work" "$runs" <<'EOF'
import json, statistics, sys, os
work, runs = sys.argv[1], sys.argv[2]
print(f"Loudness benchmark: 10-minute stereo files, {runs} runs per command; wall = median, CPU = mean user + system")
print()
print("| format | command | median s | CPU s | × ours (wall) | × ours (CPU) |")
print("|---|---|---:|---:|---:|---:|")
verdicts = []
cpu = lambda r: r["user"] + r["system"]
pairs = json.load(open(os.path.join(work, "pairs.json")))
def paired(fmt, key):
    values = sorted(p[key] for p in pairs[fmt])
    q = statistics.quantiles(values, n=4) if len(values) > 1 else values * 3
    return f"{100 * (statistics.median(values) - 1):+.0f} % (quartiles {100 * (q[0] - 1):+.0f} to {100 * (q[2] - 1):+.0f})"
for fmt in ("mp3", "flac", "opus"):
    results = {r["command"]: r for r in json.load(open(os.path.join(work, fmt + ".json")))["results"]}
    ours = results["our measurement"]
    for name, r in results.items():
        print(f"| {fmt} | {name} | {r['median']:.2f} | {cpu(r):.2f} | {r['median'] / ours['median']:.2f} | {cpu(r) / cpu(ours):.2f} |")
    dec = results["our decode"]
    ratio = lambda name: f"{results[name]['median'] / ours['median']:.2f}x wall, {cpu(results[name]) / cpu(ours):.2f}x CPU"
    verdicts.append(f"{fmt}: meter adds {100 * (ours['median'] / dec['median'] - 1):+.0f} % wall, "
                    f"{100 * (cpu(ours) / cpu(dec) - 1):+.0f} % CPU to our decode in the table; "
                    f"in {len(pairs[fmt])} back-to-back pairs (median) {paired(fmt, 'cpu')} CPU (goal <= 10 %), "
                    f"{paired(fmt, 'wall')} wall (goal <= 5 % on an idle machine); "
                    f"ebur128 {ratio('ffmpeg ebur128')} (goal >= 1.3); bs1770gain {ratio('bs1770gain')} (goal >= 2); "
                    f"loudgain {ratio('loudgain')}")
print()
for v in verdicts:
    print("- " + v)
print()
print("Peak memory, one-hour stereo FLAC (maximum resident set size):")
for line in open(os.path.join(work, "memory.txt")):
    name, kb = line.rsplit(" ", 1)
    print(f"- {name}: {int(kb) / 1024:.1f} MB (goal < 64 MB for ours)")
print()
print("Integrated loudness, ours vs ffmpeg ebur128:")
for line in open(os.path.join(work, "values.txt")):
    print("- " + line.strip().replace("\t", " | "))
EOF
