#!/usr/bin/env bash
# The CPU time the running `auralens` takes while idle: in the tray without a panel, and after it has
# read a file manager's selection over the accessibility bus (the connection stays open). Run under
# scripts/with-services.sh (X server, window manager, session bus). Prints clock ticks used over
# SECONDS (default 60) from /proc/PID/stat (utime + stime), once per phase.
set -euo pipefail
build=${BUILD:-build}
seconds=${1:-60}
scratch=$(mktemp -d)
trap 'kill $app $fm 2>/dev/null || true; rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
export XDG_CACHE_HOME=$scratch/home/.cache XDG_RUNTIME_DIR=$scratch/run GSK_RENDERER=cairo
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$scratch/music" && chmod 700 "$XDG_RUNTIME_DIR"
# Not the first start: no settings window.
mkdir -p "$XDG_CONFIG_HOME/Tonewright"
printf '{"didLaunchBefore": true}\n' > "$XDG_CONFIG_HOME/Tonewright/Auralens.json"
for n in 1 2; do : > "$scratch/music/0$n.mp3"; done
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() {
  local before after
  before=$(ticks "$app"); sleep "$seconds"; after=$(ticks "$app")
  echo "$1: $((after - before)) ticks of 1/$hz s over $seconds s ($(awk -v t=$((after - before)) -v h="$hz" -v s="$seconds" 'BEGIN{printf "%.3f", 100*t/h/s}') % of one core)"
}
"$build/src/shell/auralens" >"$scratch/app.log" 2>&1 &
app=$!
sleep 5
measure "tray, no panel"
nautilus --new-window "$scratch/music" >/dev/null 2>&1 &
fm=$!
w=$(xdotool search --sync --onlyvisible --name '^music$' | tail -1)
xdotool windowactivate --sync "$w"; sleep 3
xdotool mousemove --window "$w" 280 150 click 1; sleep 1
xdotool key shift+super+space; sleep 3
xdotool key Escape; sleep 2
measure "after a selection read over AT-SPI, panel closed, Nautilus active"
