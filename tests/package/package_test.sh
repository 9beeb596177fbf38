#!/usr/bin/env bash
# The Debian package, as a user gets it: built by scripts/make-deb.sh, unpacked into a scratch root
# with dpkg -x, and run from there: no library, RPATH or file of the build tree may be needed, the
# translations come along inside the programs, and the files a desktop needs are in place.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/auralens-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$("$source_dir/scripts/make-deb.sh" --no-build --build "$build" --output "$scratch/out") || { echo "FAIL: make-deb.sh" >&2; exit 1; }
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"

# Control data: the version of the build, dependencies computed from what the programs link.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ $(dpkg-deb -f "$deb" Package) == auralens ]] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version"-* ]] || fail "version $(dpkg-deb -f "$deb" Version), build $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6widgets6 libtag1v5 libopenmpt0 qt6-qpa-plugins; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x" >&2; exit 1; }
for file in usr/bin/auralens usr/bin/auralens-cli \
  usr/share/applications/com.tonewright.Auralens.desktop \
  usr/share/metainfo/com.tonewright.Auralens.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/com.tonewright.Auralens.svg \
  usr/share/man/man1/auralens-cli.1.gz \
  usr/share/bash-completion/completions/auralens-cli \
  usr/share/kio/servicemenus/com.tonewright.Auralens.desktop \
  usr/share/nemo/actions/com.tonewright.Auralens.nemo_action \
  usr/share/auralens/file-manager/auralens_nautilus.py; do
  [[ -f $root/$file ]] || fail "the package has no $file"
done
unexpected=$(cd "$root" && find . -type f | grep -vE '^\./usr/(bin|share)/' || true)
[[ -z $unexpected ]] || fail "files outside /usr/bin and /usr/share: $unexpected"

# The programs stand on their own: no RPATH/RUNPATH, every library found, none from the build or the
# source tree, no debug information.
for program in auralens auralens-cli; do
  binary=$root/usr/bin/$program
  dynamic=$(readelf -d "$binary")
  grep -qE 'RPATH|RUNPATH' <<<"$dynamic" && fail "$program has an RPATH: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"
  libraries=$(ldd "$binary")
  grep -q 'not found' <<<"$libraries" && fail "$program misses libraries: $(grep 'not found' <<<"$libraries")"
  grep -qF -e "$build" -e "$source_dir" <<<"$libraries" && fail "$program loads from the build tree: $libraries"
  readelf -S "$binary" | grep -q '\.debug_info' && fail "$program is not stripped"
done

# Run from the scratch root, away from the build tree.
cd "$scratch"
cli=$root/usr/bin/auralens-cli
[[ $("$cli" --version) == "auralens-cli $version "* ]] || fail "--version: $("$cli" --version)"
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=1" -c:a libmp3lame -b:a 128k \
  -metadata title="Packaged tone" -metadata artist=Auralens tone.mp3 || fail "ffmpeg could not make the fixture"
report=$("$cli" info tone.mp3)
status=$?
[[ $status -eq 0 ]] || fail "info exits with $status"
for line in "Auralens - Packaged tone" "File: tone.mp3" "MP3" "Loudness"; do
  grep -qF "$line" <<<"$report" || fail "the report lacks '$line': $report"
done
json=$("$cli" info --json --no-loudness tone.mp3)
/usr/bin/python3 -c 'import json,sys; d=json.loads(sys.argv[1])[0]; assert d["sampleRate"] > 0 and d["duration"] > 0.9, d' \
  "$json" || fail "info --json: $json"
# The German texts are compiled in: a failed write explains itself in German.
echo "not audio" >notes.txt
message=$(LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 LANGUAGE=de "$cli" set notes.txt TITLE x 2>&1)
status=$?
[[ $status -eq 1 ]] || fail "set on a text file exits with $status"
grep -q "Das Tag konnte nicht gesichert werden" <<<"$message" || fail "no German message from the package: $message"

# The files for the desktop and the shell.
desktop-file-validate "$root/usr/share/applications/com.tonewright.Auralens.desktop" ||
  fail "the desktop entry does not validate"
# As a software centre reads the installed tree: the metainfo valid, its launchable desktop entry there.
appstreamcli validate-tree --no-net "$root" >"$scratch/appstream.log" 2>&1 ||
  fail "appstreamcli validate-tree: $(cat "$scratch/appstream.log")"
warnings=$(zcat "$root/usr/share/man/man1/auralens-cli.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
[[ -z $warnings ]] || fail "the manual page renders with warnings: $warnings"
zcat "$root/usr/share/man/man1/auralens-cli.1.gz" | grep -q "Auralens $version" || fail "the manual page has no version"
bash -c "source '$root/usr/share/bash-completion/completions/auralens-cli' && complete -p auralens-cli" >/dev/null ||
  fail "the completion does not register for auralens-cli"

if [[ $failures -gt 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "the package installs and runs from $root"
