#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that Windows does not bring itself: every DLL it
# names must be one of the system's, found in the system folder of the Wine folder (WINEPREFIX).
#   scripts/check-windows-imports.sh PROGRAM.exe...
set -euo pipefail

system="$WINEPREFIX/drive_c/windows/system32"
if [ ! -d "$system" ]; then
  echo "no Wine system folder at $system" >&2
  exit 1
fi
status=0
for program in "$@"; do
  foreign=()
  while IFS= read -r dll; do
    # The API sets (api-ms-win-*) are names Windows resolves itself.
    [[ ${dll,,} == api-ms-win-* ]] && continue
    [ -n "$(find "$system" -maxdepth 1 -iname "$dll" -print -quit)" ] || foreign+=("$dll")
  done < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  if [ ${#foreign[@]} != 0 ]; then
    echo "$(basename "$program") imports DLLs that are not Windows' own: ${foreign[*]}" >&2
    status=1
  else
    echo "$(basename "$program"): imports only system DLLs"
  fi
done
exit "$status"
