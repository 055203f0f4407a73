#!/usr/bin/env bash
# Builds the static libraries the Windows program needs (nettle, libpng, GoogleTest) with
# MinGW-w64 into PREFIX, from Debian's own source packages. Each is built only when missing.
#   scripts/windows-deps.sh PREFIX TOOLCHAIN_FILE
set -euo pipefail
shopt -s inherit_errexit

prefix=$(realpath -m "$1")
toolchain=$(realpath "$2")
work="$prefix/work"
host=x86_64-w64-mingw32
jobs=$(nproc)
mkdir -p "$prefix" "$work"

# A private apt state: the machine's own package sources as source entries, with lists and
# caches kept here, so the system's apt setup stays as it is.
apt_dir="$work/apt"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State=$apt_dir/state" -o "Dir::State::Lists=$apt_dir/state/lists"
             -o "Dir::Cache=$apt_dir/cache" -o "Dir::State::status=/var/lib/dpkg/status"
             -o "APT::Sandbox::User=root")

private_sources() {
  [ -f "$apt_dir/state/ready" ] && return
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt_dir/sources.list"
  fi
  for file in /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
  # A source without source packages does not stop the others.
  apt-get "${apt_options[@]}" update -qq || true
  touch "$apt_dir/state/ready"
}

# Unpacks Debian's source package $1 into $work and prints its folder.
unpacked_source() {
  local package=$1
  private_sources
  local folder="$work/src-$package" version
  # The newest version first; a mirror that lacks it (a security update) gives an older one.
  for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    rm -rf "$folder" && mkdir -p "$folder"
    if (cd "$folder" && apt-get "${apt_options[@]}" source -qq "$package=$version") >>"$work/apt-source.log" 2>&1; then
      echo "   from the source package $package $version" >&2
      find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return
    fi
  done
  echo "cannot fetch the source package $package (see $work/apt-source.log)" >&2
  return 1
}

if [ ! -f "$prefix/lib/libnettle.a" ]; then
  echo "== nettle for $host"
  source_dir=$(unpacked_source nettle)
  # The generated files are older than their inputs after unpacking; they stay as shipped.
  if ! (cd "$source_dir" && touch config.h.in stamp-h.in &&
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static --disable-public-key \
      --disable-documentation --disable-openssl --disable-mini-gmp CC=$host-gcc-posix &&
    make -j "$jobs" libnettle.a && make install-headers install-pkgconfig && cp libnettle.a "$prefix/lib/") \
    >"$work/nettle.log" 2>&1; then
    tail -n 40 "$work/nettle.log"
    exit 1
  fi
fi

if [ ! -f "$prefix/lib/libpng16.a" ] && [ ! -f "$prefix/lib/libpng.a" ]; then
  echo "== libpng for $host"
  source_dir=$(unpacked_source libpng1.6)
  cmake -S "$source_dir" -B "$work/build-png" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >/dev/null
  cmake --build "$work/build-png" -j "$jobs" >/dev/null
  cmake --install "$work/build-png" >/dev/null
fi

if [ ! -f "$prefix/lib/libgtest.a" ]; then
  echo "== GoogleTest for $host"
  cmake -S /usr/src/googletest -B "$work/build-gtest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/build-gtest" -j "$jobs" >/dev/null
  cmake --install "$work/build-gtest" >/dev/null
fi
