#!/usr/bin/env bash
# Start-up of `auralens-cli --version`: median of 20 runs and peak memory, for each build given, side
# by side in one run (for example our audio-only FFmpeg against a build with the system's FFmpeg).
#
#   bench/startup.sh [BUILD_DIR…]        (default: build; needs hyperfine and GNU time)
set -euo pipefail
"$(dirname "$0")/../scripts/install-deps.sh" bench
cd "$(dirname "$0")/.."
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=(build)
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commands=()
for build in "${builds[@]}"; do
  cli="$build/src/cli/auralens-cli"
  [[ -x "$cli" ]] || { echo "build auralens-cli first: cmake --build $build --target auralens-cli" >&2; exit 1; }
  commands+=(-n "$build" "$cli --version")
done
hyperfine -N --style none --warmup 3 --runs 20 --export-json "$work/times.json" "${commands[@]}" >/dev/null 2>&1

printf '%-24s %10s %10s %12s %10s\n' build "median ms" "min ms" "peak RSS MB" libraries
for build in "${builds[@]}"; do
  cli="$build/src/cli/auralens-cli"
  /usr/bin/time -f '%M' -o "$work/rss" "$cli" --version >/dev/null
  libraries=$(ldd "$cli" | wc -l)
  python3 - "$work/times.json" "$build" "$(cat "$work/rss")" "$libraries" <<'PY'
import json, sys
r = next(r for r in json.load(open(sys.argv[1]))["results"] if r["command"] == sys.argv[2])
print(f"{sys.argv[2]:<24} {r['median'] * 1000:10.1f} {r['min'] * 1000:10.1f} {int(sys.argv[3]) / 1024:12.1f} {sys.argv[4]:>10}")
PY
done
