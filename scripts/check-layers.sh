#!/usr/bin/env bash
# Fails when a file includes a folder its layer may not use:
#   platform < imagelib < convert, wdat, images, sample < desktop, the windows < app; cli beside.
# Only the windows, desktop/ and app/ may include Qt.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders each folder may include from (its own included).
allowed_for() {
  case "$1" in
    platform) echo "platform" ;;
    imagelib) echo "platform imagelib" ;;
    convert) echo "platform imagelib convert" ;;
    wdat) echo "platform imagelib wdat" ;;
    images) echo "platform imagelib images" ;;
    sample) echo "platform imagelib sample" ;;
    desktop) echo "platform imagelib images desktop" ;;
    convert/window) echo "platform imagelib images desktop convert convert/window" ;;
    wdat/window) echo "platform imagelib images desktop wdat wdat/window" ;;
    cli) echo "platform imagelib convert wdat images sample cli" ;;
    app) echo "platform imagelib convert wdat images sample desktop convert/window wdat/window app" ;;
  esac
}

uses_qt() {
  case "$1" in desktop | convert/window | wdat/window | app) return 0 ;; *) return 1 ;; esac
}

failed=0
for folder in platform imagelib convert wdat images sample desktop convert/window wdat/window cli app; do
  allowed=" $(allowed_for "$folder") "
  for file in $(git ls-files --cached --others --exclude-standard "$folder" | grep -E '\.(h|cpp)$'); do
    # A file of convert/window belongs to convert/window, not to convert.
    case "$folder" in
      convert | wdat) [[ "$file" == "$folder"/window/* ]] && continue ;;
    esac
    while IFS= read -r line; do
      included=${line#*\"}
      included=${included%%\"*}
      target=${included%/*}
      [[ "$target" == "$included" ]] && continue  # a file beside the includer
      [[ "$target" == */window ]] || target=${target%%/*}
      if [[ "$allowed" != *" $target "* ]]; then
        echo "$file: includes $included, but $folder may not use $target/"
        failed=1
      fi
    done < <(grep -E '^#include "' "$file" || true)
    if ! uses_qt "$folder" && grep -qE '^#include <Q' "$file"; then
      echo "$file: includes Qt, but $folder stays free of Qt"
      failed=1
    fi
  done
done
if [[ $failed -ne 0 ]]; then
  echo "include layers: FAILED"
  exit 1
fi
echo "include layers: ok"
