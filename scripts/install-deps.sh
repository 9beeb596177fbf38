#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # Qt 6.4
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-image-formats-plugins qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  # FFmpeg 5.1: our audio-only static build from Debian's source package (apt-get source, dpkg-source,
  # nasm, make; zlib, libopenmpt and libspeex are the decoders' own libraries) ...
  dpkg-dev nasm make util-linux libopenmpt-dev libspeex-dev
  # ... or the system's shared FFmpeg with -DAURALENS_SYSTEM_FFMPEG=ON
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # TagLib 1.13
  libtag1-dev zlib1g-dev
  # Linux platform layer
  libglib2.0-dev libxcb1-dev libxcb-keysyms1-dev libsodium-dev libarchive-dev libatspi2.0-dev at-spi2-core
  # tests and fixtures
  libgtest-dev googletest libgmock-dev libbenchmark-dev ffmpeg lame flac vorbis-tools opus-tools wavpack
  musepack-tools xvfb xauth openbox xdotool x11-utils xdg-utils x11proto-dev imagemagick fonts-dejavu-core dbus dbus-daemon
  dbus-x11 playerctl pulseaudio pulseaudio-utils python3-mutagen libimage-exiftool-perl patchelf xz-utils binutils
  # media controls and autostart entries, read by outside clients: busctl, dbus-send, gio launch
  systemd dbus-bin libglib2.0-bin desktop-file-utils
  # real file managers for the selection tests, a real tray host for the tray item
  nautilus thunar trayer
  # benchmarks
  mediainfo hyperfine time
  # loudness benchmark: peer meters timed against ours
  loudgain bs1770gain
  # tag-writer corpus and benchmark: outside taggers and readers; chattr/mount for fault injection
  eyed3 kid3-cli id3v2 e2fsprogs mount
  # safe writes: owners, extended attributes and ACLs that a replaced file must keep; flock(1) holds a
  # file's write lock from outside
  acl attr util-linux
  # fuzzing (libFuzzer targets under fuzz/, AURALENS_FUZZ=ON)
  clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    sudo env DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
    exit 0
  fi
  echo "Missing packages; run as root:" >&2
  echo "  apt-get update && ${cmd[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
"${cmd[@]}" >/tmp/auralens-apt.log 2>&1 || { tail -n 40 /tmp/auralens-apt.log >&2; exit 1; }
