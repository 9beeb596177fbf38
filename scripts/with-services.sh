#!/usr/bin/env bash
# Runs a command with the services the tests talk to: an X server (Xvfb) with a window manager,
# a private session D-Bus, and a PulseAudio server with a null sink. Everything started here is
# private to this run and stopped when the command ends.
set -uo pipefail

work=$(mktemp -d /tmp/auralens-services.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# X server on the first free display number.
for n in $(seq 90 140); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.05; done
  if [[ -e /tmp/.X11-unix/X$n ]]; then export DISPLAY=":$n"; break; fi
done
if [[ -n "${DISPLAY:-}" ]] && command -v openbox >/dev/null; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
fi

# A session bus of our own.
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --fork --nopidfile --print-address=3 --address="unix:path=$work/bus" \
    3>"$work/bus.address" >/dev/null 2>&1 && export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  # dbus-daemon forked away; find it to stop it at the end.
  bus_pid=$(pgrep -n -f "unix:path=$work/bus" || true)
  [[ -n "$bus_pid" ]] && pids+=("$bus_pid")
fi

# PulseAudio with a null sink, in a runtime folder of its own.
if command -v pulseaudio >/dev/null; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --system=false \
    --load=module-null-sink --load=module-native-protocol-unix >"$work/pulse.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
fi

"$@"
