#!/usr/bin/env bash
# Builds the Debian package of Auralens from a build tree with CPack:
#
#   scripts/make-deb.sh [--build DIR] [--output DIR] [--no-build]
#
# DIR defaults to build/ (configured by ./run.sh or ./test.sh; configured here when missing) and the
# package lands in DIR/package/auralens_VERSION-BUILD_amd64.deb. It holds auralens and auralens-cli
# (stripped), the desktop entry, the icon, the file-manager actions, the manual page and the bash
# completion; its dependencies are computed by dpkg-shlibdeps. --no-build packs the tree as it is
# (the package test, after the build). Install the package with
#   apt install ./auralens_VERSION-BUILD_amd64.deb
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$source_dir/build
output=
build_first=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    --no-build) build_first=0; shift ;;
    *) echo "make-deb: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAURALENS_TESTS=OFF >/dev/null
fi
build=$(cd "$build" && pwd)
output=${output:-$build/package}
mkdir -p "$output"
output=$(cd "$output" && pwd)

for tool in cpack dpkg-shlibdeps dpkg-deb; do
  command -v $tool >/dev/null || { echo "make-deb: $tool is missing (scripts/install-deps.sh run)" >&2; exit 1; }
done
if ((build_first)); then
  cmake --build "$build" --target auralens auralens-cli manpage >"$output/build.log" 2>&1 ||
    { tail -n 40 "$output/build.log" >&2; echo "make-deb: the build failed" >&2; exit 1; }
fi
# CPack stages the install in its own folder under the output, so that two runs never meet.
(cd "$output" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$output" >"$output/cpack.log" 2>&1) ||
  { tail -n 30 "$output/cpack.log" >&2; echo "make-deb: cpack failed" >&2; exit 1; }
rm -rf "$output/_CPack_Packages"
package=$(ls -t "$output"/auralens_*.deb | head -n1)
echo "$package"
