#!/usr/bin/env bash
# Builds our audio-only static FFmpeg from Debian's own source package (Debian's patches applied) and
# installs it into DEST, which must not exist yet.
#
#   scripts/build-ffmpeg.sh DEST VERSION [CONFIGURE_ARGUMENT…]
#
# VERSION is the Debian version of the source package ("7:5.1.9-0+deb12u1"), or "" for the newest the
# sources offer. The source comes through apt with a private source list made from the system's own
# entries (deb-src for every deb), with its own lists, cache and state folders: the system's apt
# configuration and package lists stay untouched. apt checks the download against the signed index.
#
# Everything is built in a temporary folder beside DEST and renamed into place at the very end, so a
# build that is interrupted never leaves something that looks usable. A lock beside DEST makes a
# second build tree (or another clone) that configures meanwhile wait for this build and reuse it.
#
# Exit status: 0 built (or already there), 3 the source could not be fetched, 1 anything else.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 DEST VERSION [CONFIGURE_ARGUMENT…]" >&2
  exit 1
fi
dest=$1
version=$2
shift 2
parent=$(dirname "$dest")
mkdir -p "$parent"

exec 9>"$dest.lock"
if ! flock -n 9; then
  echo "-- Waiting for another build of FFmpeg into $dest" >&2
  flock 9
fi
if [[ -f "$dest/auralens-ffmpeg.txt" ]]; then
  exit 0
fi

work=$(mktemp -d "$parent/.ffmpeg-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
log="$work/build.log"

# One deb-src entry for every deb entry of the system's sources, in both formats apt reads.
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/state"
one_line_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$file"
  done
}
deb822_sources() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    # Stanzas whose Types name deb get Types: deb-src; other stanzas are dropped.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         {
           n = split($0, lines, "\n"); keep = 0; out = ""
           for (i = 1; i <= n; i++) {
             line = lines[i]
             if (line ~ /^[Tt]ypes:/) {
               if (line ~ /[: \t]deb([ \t]|$)/) keep = 1
               line = "Types: deb-src"
             }
             if (line ~ /^[Ee]nabled:[ \t]*no/) keep = 0
             out = out line "\n"
           }
           if (keep) printf "%s\n", out
         }' "$file"
  done
}
one_line_sources >"$apt_dir/sources.list"
deb822_sources >"$apt_dir/sources.list.d/auralens.sources"

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State=$apt_dir/state"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
  -o "Acquire::Retries=3"
)
fetch_failed() {
  echo "Could not fetch Debian's FFmpeg source package ($1). The output of apt:" >&2
  tail -n 20 "$log" >&2
  exit 3
}
echo "-- Fetching Debian's FFmpeg source package ${version:-(newest)}" >&2
apt-get "${apt_options[@]}" -qq update >"$log" 2>&1 || fetch_failed "apt-get update with the deb-src entries"
mkdir -p "$work/source"
(cd "$work/source" && apt-get "${apt_options[@]}" -qq source --download-only "ffmpeg${version:+=$version}") \
  >>"$log" 2>&1 || fetch_failed "apt-get source ffmpeg${version:+=$version}"
dsc=$(ls "$work"/source/ffmpeg_*.dsc)
dpkg-source --no-copy -x "$dsc" "$work/source/ffmpeg" >>"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; echo "dpkg-source could not unpack $dsc" >&2; exit 1; }

echo "-- Building FFmpeg (audio only, static): $(basename "$dsc" .dsc)" >&2
cd "$work/source/ffmpeg"
started=$(date +%s)
# Debian's revision goes into av_version_info() ("5.1.9-0+deb12u1"), as in Debian's own build.
revision=$(basename "$dsc" .dsc)
revision=${revision##*-}
./configure --prefix="$work/prefix" --extra-version="$revision" "$@" >>"$log" 2>&1 ||
  { tail -n 30 "$log" >&2; tail -n 30 ffbuild/config.log >&2; echo "FFmpeg's configure failed" >&2; exit 1; }
make -j"$(nproc)" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "Building FFmpeg failed" >&2; exit 1; }
make install >>"$log" 2>&1 || { tail -n 20 "$log" >&2; echo "Installing FFmpeg failed" >&2; exit 1; }

# The pkg-config files name the temporary prefix; they are read from the final folder.
sed -i "s|$work/prefix|$dest|g" "$work"/prefix/lib/pkgconfig/*.pc
{
  echo "source: $(basename "$dsc" .dsc)"
  echo "configure: $*"
  echo "built in: $(($(date +%s) - started)) s"
} >"$work/prefix/auralens-ffmpeg.txt"
mv -T "$work/prefix" "$dest"
echo "-- FFmpeg built in $(($(date +%s) - started)) s: $dest" >&2
