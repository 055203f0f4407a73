#!/usr/bin/env bash
# Tests orvo-<version>-setup.exe under Wine, in a new Wine folder, as a Windows user meets it:
# a silent install (/S) for the user alone, its files, Start-menu entry, uninstall entry and file
# types; the desktop program starting from the installed place; an install and an uninstall
# refused while the program runs; a silent uninstall that keeps the files the user put in the
# installation folder, and one that leaves nothing behind. Each Wine program is bounded in time.
# The desktop program runs on its windows platform, so the test runs on a display (Xvfb).
#   xvfb-run -a scripts/windows-installer-test.sh SECONDS SETUP.exe WORK_DIR
set -euo pipefail

seconds=$1
setup=$(realpath "$2")
work=$(realpath -m "$3")
scripts=$(dirname "$(realpath "$0")")
rm -rf "$work" && mkdir -p "$work"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

failures=0
pass() { echo "ok: $1"; }
fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: the command's success is the check's.
check() {
  if "${@:2}"; then pass "$1"; else fail "$1"; fi
}
run() { "$scripts/wine-run.sh" "$seconds" "$@"; }
settle() { timeout -k 10 "$seconds" wineserver -w; }
# A Windows folder of the user as a Linux path.
user_folder() { timeout -k 10 "$seconds" winepath -u "$(timeout -k 10 "$seconds" wine cmd.exe /c echo "%$1%" | tr -d '\r')"; }
# The text of a registry key as reg.exe exports it ("" when there is no such key).
registry() {
  rm -f "$work/key.reg"
  timeout -k 10 "$seconds" wine reg.exe export "$1" 'Z:'"${work//\//\\}"'\key.reg' /y >/dev/null 2>&1 || true
  if [ -f "$work/key.reg" ]; then iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r'; fi
}
has_key() { [ -n "$(registry "$1")" ]; }
# Whether the listing of the folder (relative names, sorted) is the given one.
folder_holds() {
  local folder=$1
  shift
  [ "$(cd "$folder" && find . -mindepth 1 | sort)" = "$(printf '%s\n' "$@" | sort)" ]
}

if [ -z "${DISPLAY:-}" ]; then
  echo "the installer test needs a display: run it under xvfb-run" >&2
  exit 1
fi
run --start
install_folder="$(user_folder LOCALAPPDATA)/Programs/Orvo"
shortcut="$(user_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Orvo微端工具.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvo'
windows_install_folder=$(winepath -w "$install_folder")
installed_files=(./orvo-desktop.exe ./orvo.exe ./uninstall.exe ./README.md ./licences ./licences/CLI11.txt
  ./licences/GPL-2.txt ./licences/GPL-3.txt ./licences/LGPL-3.txt ./licences/Qt.txt ./licences/Qt-translations.txt
  ./licences/gcc-runtime.txt ./licences/libpng.txt ./licences/mingw-w64-runtime.txt ./licences/nettle.txt
  ./licences/zlib.txt)

# A silent install for this user, without an administrator.
check "silent install ends with 0" run "$setup" /S
settle
check "the installation folder holds the programs, the README and the licences" \
  folder_holds "$install_folder" "${installed_files[@]}"
check "Start-menu entry \"Orvo微端工具\"" test -f "$shortcut"
entry=$(registry "$uninstall_key")
check "uninstall entry named \"Orvo微端工具\"" grep -qxF '"DisplayName"="Orvo微端工具"' <<<"$entry"
check "uninstall entry runs the uninstaller" \
  grep -qxF "\"UninstallString\"=\"\\\"${windows_install_folder//\\/\\\\}\\\\uninstall.exe\\\"\"" <<<"$entry"
check "uninstall entry has a silent form" grep -q '^"QuietUninstallString"=.*uninstall.exe.* /S"$' <<<"$entry"
command=$(registry 'HKCU\Software\Classes\Orvo.ImageLibrary\shell\open\command')
check "library files open in the viewer (orvo-desktop.exe --view FILE)" \
  grep -qxF "@=\"\\\"${windows_install_folder//\\/\\\\}\\\\orvo-desktop.exe\\\" --view \\\"%1\\\"\"" <<<"$command"
for extension in wil wzl wis jpk; do
  check "the viewer is offered for .$extension files" \
    grep -qxF '"Orvo.ImageLibrary"=""' <<<"$(registry "HKCU\\Software\\Classes\\.$extension\\OpenWithProgids")"
done

# The installed program, a window program without a console, prints its version where it was
# started from.
version=$(basename "$setup" | sed -n 's/^orvo-\(.*\)-setup\.exe$/\1/p')
check "orvo-desktop.exe --version prints \"orvo-desktop $version\"" \
  grep -qx "orvo-desktop $version" <<<"$(run "$install_folder/orvo-desktop.exe" --version | tr -d '\r')"

# The installed program starts on its own: it draws its Chinese windows into pictures and ends.
mkdir -p "$work/pictures"
check "the installed orvo-desktop.exe starts and draws its windows" \
  run "$install_folder/orvo-desktop.exe" --lang zh_CN --screenshot "$(winepath -w "$work/pictures")"
check "its main window was drawn" test -s "$work/pictures/main-window.png"

# While the program runs, neither the installer nor the uninstaller goes on. The program runs
# in a folder of its own, where it makes its password list at start.
mkdir -p "$work/running"
(cd "$work/running" && exec timeout -k 10 "$seconds" wine "$install_folder/orvo-desktop.exe") \
  >"$work/running.log" 2>&1 &
running=$!
for _ in $(seq "$seconds"); do
  [ -f "$work/running/OrvoJpkList.txt" ] || ! kill -0 "$running" 2>/dev/null && break
  sleep 1
done
if [ -f "$work/running/OrvoJpkList.txt" ]; then
  # A file the refused runs would bring back or take away.
  rm "$install_folder/README.md"
  set +e
  run "$setup" /S
  status=$?
  set -e
  check "install over a running copy is refused" test "$status" = 3
  check "the refused install changed nothing" test ! -e "$install_folder/README.md"
  set +e
  run "$install_folder/uninstall.exe" /S "_?=$windows_install_folder"
  status=$?
  set -e
  check "uninstall of a running copy is refused" test "$status" = 3
  check "the refused uninstall removed nothing" test -f "$install_folder/orvo-desktop.exe"
else
  fail "orvo-desktop.exe did not start from the installed place: $(cat "$work/running.log")"
fi
kill "$running" 2>/dev/null || true
wait "$running" 2>/dev/null || true
timeout 30 wineserver -k 2>/dev/null || true
check "install again over the closed copy" run "$setup" /S
settle
check "the second install put back what was missing" test -f "$install_folder/README.md"

# Files of the user in the installation folder stay after an uninstall, and the folder with them.
printf 'mine\r\n' >"$install_folder/我的笔记.txt"
mkdir -p "$install_folder/ChangeLib" && printf 'converted' >"$install_folder/ChangeLib/hum.wzl"
check "silent uninstall ends with 0" run "$install_folder/uninstall.exe" /S
settle
check "the uninstall kept the user's files and removed its own" \
  folder_holds "$install_folder" ./我的笔记.txt ./ChangeLib ./ChangeLib/hum.wzl
check "the Start-menu entry is gone" test ! -e "$shortcut"
check "the uninstall entry is gone" test -z "$(registry "$uninstall_key")"
check "the file type is gone" test -z "$(registry 'HKCU\Software\Classes\Orvo.ImageLibrary')"
check "the .wil files are no longer offered to the viewer" test -z "$(registry 'HKCU\Software\Classes\.wil')"

# Without files of the user, nothing is left behind.
rm -rf "${install_folder:?}/我的笔记.txt" "${install_folder:?}/ChangeLib"
check "install into the emptied folder" run "$setup" /S
settle
check "uninstall again" run "$install_folder/uninstall.exe" /S
settle
check "nothing is left of the installation folder" test ! -e "$install_folder"
check "nothing is left in the registry" test -z "$(registry "$uninstall_key")$(registry 'HKCU\Software\Classes\Orvo.ImageLibrary')"

if [ "$failures" != 0 ]; then
  echo "installer test: $failures checks failed" >&2
  exit 1
fi
echo "installer test: every check passed"
