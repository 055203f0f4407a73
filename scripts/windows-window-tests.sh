#!/usr/bin/env bash
# Runs the window tests built for Windows under Wine, on Qt's offscreen platform with a Chinese
# font that it finds. Among them a conversion through the conversion window is held against the
# Linux program's conversion of the same sample client, byte for byte.
#   scripts/windows-window-tests.sh SECONDS LINUX_ORVO WINDOWS_BUILD_DIR WORK_DIR
set -euo pipefail

seconds=$1
linux=$(realpath "$2")
build=$(realpath "$3")
work=$(realpath -m "$4")
scripts=$(dirname "$(realpath "$0")")
rm -rf "$work" && mkdir -p "$work"

# The Linux program's sample client and its conversion to WZL.
(cd "$work" && "$linux" sample client --images 40 --seed 7 >/dev/null &&
  "$linux" convert --quiet --to wzl --out reference client/data/Objects.WIL client/data/Tiles.WIL \
    client/data/Effect.wis client/data/hum.wzl)

# The offscreen platform reads its fonts from one folder: WenQuanYi Zen Hei (fonts-wqy-zenhei)
# draws both the Chinese and the Latin texts.
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
if [ ! -f "$font" ]; then
  echo "no Chinese font for the window tests: $font (make deps installs fonts-wqy-zenhei)" >&2
  exit 1
fi
# Wine hands no QT_ variable to Windows programs; the tests take them with ORVO_ in front.
export ORVO_QT_QPA_PLATFORM=offscreen ORVO_QT_QPA_FONTDIR
ORVO_QT_QPA_FONTDIR=$(timeout -k 10 "$seconds" winepath -w "$(dirname "$font")")
export ORVO_REFERENCE_CONVERSION
ORVO_REFERENCE_CONVERSION=$(timeout -k 10 "$seconds" winepath -w "$work")
# One log per test class, kept as the tests run: a run that stops early still says where.
mkdir -p "$work/logs"
export ORVO_QTEST_LOG
ORVO_QTEST_LOG=$(timeout -k 10 "$seconds" winepath -w "$work/logs")
cd "$work"
set +e
"$scripts/wine-run.sh" "$seconds" "$build/orvo_desktop_tests.exe" >"$work/output.txt" 2>&1
status=$?
set -e
grep -h -E '^(FAIL!|   Loc:|Totals:)|function time' "$work/logs"/*.txt "$work/output.txt" || true
if [ "$status" != 0 ]; then
  echo "window tests under Wine failed (logs: $work/logs)" >&2
  exit 1
fi
