#!/usr/bin/env bash
# Makes the relocatable bundle Auralens/ and its update archive Auralens-VERSION-x86_64.tar.xz from a
# build tree:
#
#   scripts/make-bundle.sh [--build DIR] [--output DIR] [--version X.Y] [--build-number N] [--sign]
#
# The bundle takes what `cmake --install` puts into a staging prefix (the executables, the .desktop
# file, icons and translations, as far as the build installs them); executables the install rules do
# not cover yet are taken from the build tree. Private libraries go into lib/ (found with ldd,
# RUNPATH set to them with patchelf), the Qt plugins a GUI needs into plugins/ (found through
# bin/qt.conf). Libraries every Linux desktop has are a documented dependency on the system and stay
# out (see system_library below and the README).
#
# --sign signs the bundle with scripts/sign-bundle before it is packed; the secret key comes from
# AURALENS_SIGNING_KEY_FILE or AURALENS_SIGNING_KEY and never from the repository.
# XZ_OPT is honoured (tests use -0 for speed; releases keep xz's default).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build=$source_dir/build
output=
version=
build_number=
sign=0

while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --output) output=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --build-number) build_number=$2; shift 2 ;;
    --sign) sign=1; shift ;;
    *) echo "make-bundle: unknown argument $1" >&2; exit 2 ;;
  esac
done
output=${output:-$build/bundle}
mkdir -p "$output"
output=$(cd "$output" && pwd)

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n1; }
[[ -f $build/CMakeCache.txt ]] || { echo "make-bundle: $build is not a CMake build tree" >&2; exit 1; }
version=${version:-$(cache_value CMAKE_PROJECT_VERSION)}
build_number=${build_number:-$(cache_value AURALENS_BUILD_NUMBER)}
build_number=${build_number:-1}
[[ $version =~ ^[0-9A-Za-z.+-]+$ ]] || { echo "make-bundle: unusable version '$version'" >&2; exit 1; }

for tool in patchelf ldd strip tar; do
  command -v $tool >/dev/null || { echo "make-bundle: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/prefix" >/dev/null

bundle=$output/Auralens
rm -rf "$bundle"
mkdir -p "$bundle/bin" "$bundle/lib"

# The executables: installed ones first, then whatever the build tree has that install does not.
executables=()
for name in auralens auralens-cli; do
  if [[ -x $stage/prefix/bin/$name ]]; then
    cp "$stage/prefix/bin/$name" "$bundle/bin/"
  elif [[ -x $build/src/shell/$name ]]; then
    cp "$build/src/shell/$name" "$bundle/bin/"
  elif [[ -x $build/src/cli/$name ]]; then
    cp "$build/src/cli/$name" "$bundle/bin/"
  else
    continue
  fi
  executables+=("$bundle/bin/$name")
done
[[ ${#executables[@]} -gt 0 ]] || { echo "make-bundle: no executable in $build" >&2; exit 1; }
main_executable=bin/$(basename "${executables[0]}")

# The helper that installs the bundle with administrator rights: statically linked, never given a
# RUNPATH (root must load nothing else from the bundle).
helper=$build/src/platform/auralens-install-helper
if [[ -x $helper ]]; then
  mkdir -p "$bundle/libexec"
  cp "$helper" "$bundle/libexec/"
  strip --strip-all "$bundle/libexec/auralens-install-helper"
fi

# Data the install rules put under share/ (desktop file, icons, translations) comes along as is.
if [[ -d $stage/prefix/share ]]; then
  cp -a "$stage/prefix/share" "$bundle/share"
fi

# Libraries every desktop provides: the C and C++ runtimes, the graphics stack, X11 and Wayland,
# fonts, GLib, D-Bus, the sound server's client and GStreamer.
system_library() {
  case $1 in
    linux-vdso.so*|ld-linux*|libc.so*|libm.so*|libdl.so*|libpthread.so*|librt.so*|libresolv.so*|libutil.so*) return 0 ;;
    libstdc++.so*|libgcc_s.so*|libatomic.so*) return 0 ;;
    libGL*|libEGL*|libOpenGL*|libdrm*|libgbm*|libvulkan*|libwayland-*|libX*|libxcb*|libxkbcommon*|libSM.so*|libICE.so*) return 0 ;;
    libfontconfig*|libfreetype*|libharfbuzz*|libpng16*|libz.so*|libexpat*|libbrotli*|libbz2*) return 0 ;;
    libglib-2.0*|libgobject-2.0*|libgio-2.0*|libgmodule-2.0*|libgthread-2.0*|libffi*|libpcre2-8*|libmount*|libblkid*|libselinux*) return 0 ;;
    libdbus-1*|libsystemd*|libudev*|libcap.so*|libgcrypt*|libgpg-error*|liblz4*|libzstd*|liblzma*) return 0 ;;
    libpulse*|libasound*|libsndfile*|libFLAC*|libogg*|libvorbis*|libopus*|libmp3lame*|libmpg123*|libasyncns*|libwrap*|libnsl*) return 0 ;;
    libgst*|libgstreamer*|liborc*|libunwind*|libdw*|libelf*) return 0 ;;
    libssl*|libcrypto*|libgssapi*|libkrb5*|libk5crypto*|libcom_err*|libkeyutils*) return 0 ;;
    *) return 1 ;;
  esac
}

plugin_dir=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
needs_gui=0
for exe in "${executables[@]}"; do
  if ldd "$exe" | grep -q 'libQt6Gui'; then needs_gui=1; fi
done

objects=("${executables[@]}")
if [[ $needs_gui == 1 ]]; then
  for group in platforms/libqxcb.so platforms/libqoffscreen.so platforms/libqminimal.so \
               xcbglintegrations imageformats iconengines tls/libqopensslbackend.so multimedia \
               platforminputcontexts; do
    [[ -e $plugin_dir/$group ]] || continue
    mkdir -p "$bundle/plugins/$(dirname "$group")"
    if [[ -d $plugin_dir/$group ]]; then
      cp -a "$plugin_dir/$group" "$bundle/plugins/"
    else
      cp -a "$plugin_dir/$group" "$bundle/plugins/$group"
    fi
  done
  while IFS= read -r -d '' plugin; do objects+=("$plugin"); done < <(find "$bundle/plugins" -name '*.so' -print0)
  printf '[Paths]\nPrefix = ..\nPlugins = plugins\nTranslations = share/auralens/translations\n' > "$bundle/bin/qt.conf"
fi

# Every private library any object needs, followed to its own dependencies by ldd.
for object in "${objects[@]}"; do
  while read -r name arrow path _; do
    [[ $arrow == "=>" && -f $path ]] || continue
    system_library "$name" && continue
    [[ -e $bundle/lib/$name ]] || cp -L "$path" "$bundle/lib/$name"
  done < <(ldd "$object" 2>/dev/null)
done

chmod -R u+w "$bundle"
strip --strip-unneeded "${executables[@]}" "$bundle"/lib/*.so* 2>/dev/null || true
if [[ -d $bundle/plugins ]]; then find "$bundle/plugins" -name '*.so' -exec strip --strip-unneeded {} +; fi
for exe in "${executables[@]}"; do patchelf --set-rpath '$ORIGIN/../lib' "$exe"; done
for lib in "$bundle"/lib/*.so*; do [[ -e $lib ]] && patchelf --set-rpath '$ORIGIN' "$lib"; done
if [[ -d $bundle/plugins ]]; then
  find "$bundle/plugins" -name '*.so' -exec patchelf --set-rpath '$ORIGIN/../../lib' {} \;
fi
find "$bundle" -type f -exec chmod go-w {} +

# The icon: the installed scalable application icon when there is one.
icon=
svg=$(find "$bundle/share/icons" -name 'auralens*.svg' 2>/dev/null | head -n1 || true)
if [[ -n $svg ]]; then
  cp "$svg" "$bundle/auralens.svg"
  icon=auralens.svg
fi

sed -e "s|@VERSION@|$version|" -e "s|@BUILD_NUMBER@|$build_number|" \
    -e "s|@EXECUTABLE@|$main_executable|" -e "s|@ICON@|$icon|" \
    "$source_dir/resources/Info.json.in" > "$bundle/Info.json"

# The desktop entry inside the bundle starts it from wherever the bundle lies (the application moves
# a copy of it to the user's applications folder with absolute paths).
mkdir -p "$bundle/share/applications"
if [[ ! -f $bundle/share/applications/com.tonewright.Auralens.desktop ]]; then
  cat > "$bundle/share/applications/com.tonewright.Auralens.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Auralens
Comment=Inspect audio files
Exec=auralens %F
Icon=auralens
Categories=AudioVideo;Audio;Utility;
DESKTOP
fi

if [[ $sign == 1 ]]; then
  "$here/sign-bundle" --build "$build" "$bundle"
fi

archive=$output/Auralens-$version-x86_64.tar.xz
rm -f "$archive"
tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -C "$output" -cJf "$archive" Auralens
echo "$archive"
