#!/usr/bin/env bash
# Runs a Windows program under Wine for at most SECONDS, so that a program that hangs, or a
# Wine that never starts, fails the run with its reason instead of stopping it.
#   scripts/wine-run.sh SECONDS PROGRAM.exe ARGUMENTS...   its exit code, or 1 when out of time
#   scripts/wine-run.sh SECONDS --start                     sets up the Wine folder (WINEPREFIX)
#                                                           and checks that programs start in it
set -euo pipefail

seconds=$1
shift

# Ends whatever is left of the Wine folder's programs and says why.
out_of_time() {
  echo "$1" >&2
  timeout 30 wineserver -k 2>/dev/null || true
  exit 1
}

if [ "$1" = --start ]; then
  if ! command -v wine >/dev/null; then
    echo "Wine is not installed (make deps installs it)" >&2
    exit 1
  fi
  # A new Wine folder is set up by its first program; the tests start once that is done.
  mkdir -p "$WINEPREFIX"
  set +e
  timeout -k 10 "$seconds" wineboot -i >/dev/null 2>&1
  timeout -k 10 "$seconds" wineserver -w
  answer=$(timeout -k 10 "$seconds" wine cmd.exe /c echo wine-ok 2>&1)
  status=$?
  answer=${answer//$'\r'/}
  set -e
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    out_of_time "Wine did not start within $seconds s (WINEPREFIX=$WINEPREFIX)"
  fi
  if [ "$answer" != wine-ok ]; then
    echo "Wine does not start programs (WINEPREFIX=$WINEPREFIX): $answer" >&2
    exit 1
  fi
  exit 0
fi

set +e
timeout -k 10 "$seconds" wine "$@"
status=$?
set -e
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  out_of_time "$(basename "$1") did not end within $seconds s under Wine: stopped"
fi
exit "$status"
