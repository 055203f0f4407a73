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

source "$(dirname "$0")/debian-source.sh"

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
