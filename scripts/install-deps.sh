#!/usr/bin/env bash
# Installs the Debian 12 packages one purpose needs, each purpose including the one before it:
#
#   scripts/install-deps.sh run     build and run the programs (./run.sh): compilers, Qt, TagLib, what
#                                   our FFmpeg build needs, the platform libraries
#   scripts/install-deps.sh test    + everything ./test.sh needs: GoogleTest, the fixtures' encoders
#                                   and outside readers, the services (X server, session bus, audio
#                                   server, file managers, a tray host), the sanitizer and fuzzing
#                                   toolchain
#   scripts/install-deps.sh bench   + the peer tools the benchmarks under bench/ time us against
#   scripts/install-deps.sh --list PURPOSE      prints the packages of a purpose, one a line
#   scripts/install-deps.sh --measure PURPOSE   what the purpose adds to a minimal Debian 12 (the
#                                   Priority: required packages and apt), counted by apt's simulation
#                                   against an empty package database; installs nothing
#
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

run_packages=(
  # build
  cmake ninja-build g++ pkg-config
  # Qt 6.4
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-image-formats-plugins qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  # Qt's own texts (file dialogs, key names, standard buttons) in the user's language
  qt6-translations-l10n
  # FFmpeg 5.1: our audio-only static build from Debian's source package (apt-get source, dpkg-source,
  # nasm, make, flock; zlib, libopenmpt and libspeex are the decoders' own libraries)
  dpkg-dev nasm make util-linux xz-utils libopenmpt-dev libspeex-dev
  # TagLib 1.13
  libtag1-dev zlib1g-dev
  # the programs' allocator
  libjemalloc-dev
  # Linux platform layer
  libglib2.0-dev libxcb1-dev libxcb-keysyms1-dev libsodium-dev libarchive-dev libatspi2.0-dev at-spi2-core
  # Wayland sessions: Qt's Wayland platform
  qt6-wayland
  # the built-in sample that ./run.sh shows without files is encoded by lame at build time
  lame
)

test_packages=(
  # GoogleTest and Google Benchmark (the benchmark programs are built with the tests); Python for the
  # fixture scripts
  libgtest-dev googletest libgmock-dev libbenchmark-dev python3
  # the system's shared FFmpeg, for -DAURALENS_SYSTEM_FFMPEG=ON (every test passes with either)
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # fixtures: encoders and taggers that make the test media, and the outside readers that check writes
  ffmpeg lame flac vorbis-tools opus-tools wavpack musepack-tools eyed3 python3-mutagen imagemagick
  # an outside reference for the loudness meter (linked by the inspection tests only)
  libebur128-dev
  fonts-dejavu-core
  # the independent spectrum the spectrogram is checked against
  python3-numpy
  # scripts/with-services.sh: X server with a window manager, session bus, audio server (pgrep: procps)
  xvfb xauth openbox xdotool xclip x11-utils xdg-utils x11proto-dev dbus dbus-daemon dbus-x11 dbus-bin
  pulseaudio pulseaudio-utils procps
  # media controls and autostart entries, read by outside clients: playerctl, busctl, dbus-send, gio
  # launch, desktop-file-validate; the AppStream metainfo checked by appstreamcli
  playerctl systemd libglib2.0-bin desktop-file-utils appstream
  # real file managers for the selection tests (python3-nautilus loads the extension that
  # --install-file-manager-integration puts into an account), a real tray host for the tray item
  nautilus python3-nautilus thunar nemo caja trayer
  # the Wayland scene: a headless compositor run as a throw-away user (useradd, setpriv), screenshots,
  # our virtual keyboard and pointer (wayland-client, xkbcommon, wayland-scanner), the accessibility
  # reader and the stand-in desktop portal (Python's GObject, AT-SPI and D-Bus bindings)
  sway grim passwd util-linux libwayland-dev libwayland-bin libxkbcommon-dev python3-gi gir1.2-atspi-2.0
  python3-dbus
  # the relocatable bundle the update tests install (ldd, strip, patchelf, tar.xz)
  patchelf binutils xz-utils
  # safe writes and fault injection: chattr, mount, owners, extended attributes and ACLs that a replaced
  # file must keep; flock(1) holds a file's write lock from outside
  e2fsprogs mount acl attr util-linux
  # the package test renders the manual page (dpkg-shlibdeps comes with dpkg-dev above)
  groff-base
  # fuzzing (libFuzzer targets under fuzz/, AURALENS_FUZZ=ON) and the sanitizer build
  clang-14 libclang-rt-14-dev llvm-14
)

bench_packages=(
  # GNU time and hyperfine time every benchmark
  hyperfine time
  # probing: peer readers
  mediainfo libimage-exiftool-perl
  # loudness: peer meters timed against ours
  loudgain bs1770gain
  # tag writing: peer taggers timed against ours
  kid3-cli id3v2 eyed3
)

usage() {
  echo "usage: $0 run|test|bench" >&2
  echo "       $0 --list PURPOSE | --measure PURPOSE" >&2
  exit 2
}

mode=install
case ${1:-} in
  --list) mode=list; shift ;;
  --measure) mode=measure; shift ;;
esac
purpose=${1:-}
case $purpose in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *) usage ;;
esac
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

if [[ $mode == list ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

if [[ $mode == measure ]]; then
  # A minimal Debian 12 as a container image has it: the required packages and apt. apt simulates
  # installing them, then them plus the purpose, into an empty package database; the difference is
  # what a fresh machine downloads.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  : >"$work/status"
  simulate() {
    apt-get -s -o Dir::State::status="$work/status" install --no-install-recommends "$@" 2>"$work/err" |
      awk '/^Inst /{print $2}' | sort -u
  }
  mapfile -t base < <(apt-cache dumpavail |
    awk '/^Package:/{p=$2} /^Priority: required/{print p} /^Essential: yes/{print p}' | sort -u)
  base+=(apt)
  simulate "${base[@]}" >"$work/base"
  simulate "${base[@]}" "${packages[@]}" >"$work/all"
  [[ -s $work/all ]] || { cat "$work/err" >&2; exit 1; }
  comm -13 "$work/base" "$work/all" >"$work/added"
  # shellcheck disable=SC2046
  apt-cache show --no-all-versions $(cat "$work/added") 2>/dev/null |
    awk -v n="$(wc -l <"$work/added")" -v purpose="$purpose" -v listed="${#packages[@]}" '
      /^Size:/ { download += $2 } /^Installed-Size:/ { installed += $2 }
      END { printf "%s: %d packages listed, %d installed on a minimal Debian 12, %.0f MB download, %.0f MB on disk\n",
                   purpose, listed, n, download / 1e6, installed / 1024 }'
  exit 0
fi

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

echo "Installing (${purpose}): ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
"${cmd[@]}" >/tmp/auralens-apt.log 2>&1 || { tail -n 40 /tmp/auralens-apt.log >&2; exit 1; }
