#!/usr/bin/env bash
# Makes the Windows program's icon, dist/windows/orvo-desktop.ico, from dist/orvo-desktop.svg:
# PNG pictures of 16 to 256 pixels in one icon file. Run by hand when the picture changes
# (needs rsvg-convert from librsvg2-bin); the build uses the file as it is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=(16 20 24 32 40 48 64 256)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Little-endian bytes of a 16-bit and a 32-bit number.
u16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16)); }

for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" dist/orvo-desktop.svg -o "$scratch/$size.png"
done
{
  u16 0; u16 1; u16 ${#sizes[@]}
  offset=$((6 + 16 * ${#sizes[@]}))
  for size in "${sizes[@]}"; do
    bytes=$(stat -c %s "$scratch/$size.png")
    # A width or height of 256 is written as 0.
    printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size & 255)))\\x00\\x00"
    u16 1; u16 32; u32 "$bytes"; u32 "$offset"
    offset=$((offset + bytes))
  done
  for size in "${sizes[@]}"; do cat "$scratch/$size.png"; done
} >dist/windows/orvo-desktop.ico
