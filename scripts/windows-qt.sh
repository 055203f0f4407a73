#!/usr/bin/env bash
# Builds a static Qt 6 for 64-bit Windows (MinGW-w64) from Debian's qt6-base source package, the
# version of the host's Qt, whose tools (moc, rcc) it uses. It is built once into a folder of
# CACHE named after the Qt version, the compiler and the options, and kept there for every clone
# on this machine. A folder is used only once its build is complete; a build stopped half way is
# taken up again from its work folder, never used as it is.
#   scripts/windows-qt.sh CACHE TOOLCHAIN_FILE    builds when missing, then prints the folder
#   scripts/windows-qt.sh --folder CACHE          prints the folder only
set -euo pipefail
shopt -s inherit_errexit

only_folder=false
if [ "${1:-}" = --folder ]; then
  only_folder=true
  shift
fi
cache=$(realpath -m "$1")
host=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}

# What the desktop program and its tests use: Core, Gui, Widgets, Test, the windows platform
# plugin and the offscreen one (which needs FreeType). Everything else is left out to keep the
# build short. -DINPUT_opengl=no turns OpenGL off wholly (FEATURE_opengl=OFF would leave dynamic
# OpenGL on); Direct2D stays on, as the windows plugin's DirectWrite font database needs it.
options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF
  -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_testlib=ON
)

# The host's Qt gives the version; its tools build the cross Qt, so the two must be the same.
debian_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) || {
  echo "Qt for Windows needs the host's Qt (qt6-base-dev): run make deps" >&2
  exit 1
}
qt_version=${debian_version%%+*}
compiler=$($host-g++-posix -dumpfullversion 2>/dev/null || echo none)
key=$(printf '%s\n' "$debian_version" "$compiler" "${options[@]}" | sha256sum | cut -c 1-10)
folder="$cache/qt-$qt_version-$host-$key"
marker="$folder/orvo-qt-complete"
if $only_folder; then
  echo "$folder"
  exit 0
fi
toolchain=$(realpath "$2")

mkdir -p "$cache"
# One build at a time per folder: a second clone waits for the first and then uses its Qt.
exec 9>"$folder.lock"
if ! flock -n 9; then
  echo "== waiting for another build of Qt into $folder" >&2
  flock 9
fi
if [ -f "$marker" ]; then
  echo "$folder"
  exit 0
fi
# A folder without its marker was never finished: it is removed, not used.
rm -rf "$folder"

work="$folder.work"
log="$work/build.log"
mkdir -p "$work"
echo "== Qt $qt_version for $host, static: built once into $folder and kept for every clone" >&2
echo "   (about 50 CPU-minutes, 25 minutes on an idle two-core machine; log: $log)" >&2
started=$(date +%s)

# shellcheck source=scripts/debian-source.sh
source "$(dirname "$0")/debian-source.sh"

if [ ! -f "$work/source-ready" ]; then
  rm -rf "$work/build"
  unpacked_source qt6-base "$debian_version" >"$work/source-folder"
  touch "$work/source-ready"
fi
source_dir=$(cat "$work/source-folder")

build="$work/build"
if [ ! -f "$build/orvo-configured" ]; then
  rm -rf "$build"
  if ! cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$folder" "${options[@]}" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "configuring Qt for $host failed (log: $log)" >&2
    exit 1
  fi
  touch "$build/orvo-configured"
fi

# Ninja takes up a stopped build where it ended. The install goes to a staging folder first and
# takes the final name only when complete.
stage="$work/stage"
rm -rf "$stage"
if ! cmake --build "$build" -j "$jobs" >>"$log" 2>&1 || ! DESTDIR="$stage" cmake --install "$build" >>"$log" 2>&1; then
  grep -B 2 -A 20 -m 3 'FAILED\|error:' "$log" | tail -n 60 >&2 || tail -n 40 "$log" >&2
  echo "building Qt for $host failed (log: $log)" >&2
  exit 1
fi
printf '%s\n' "Qt $debian_version for $host, $compiler" "${options[@]}" >"$stage$folder/orvo-qt-complete"
mv "$stage$folder" "$folder"
rm -rf "$work"
echo "== Qt for $host built in $((($(date +%s) - started) / 60)) minutes" >&2
echo "$folder"
