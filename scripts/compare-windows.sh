#!/usr/bin/env bash
# Runs the same commands through the Linux and the Windows program (under Wine) on a sample
# client with Chinese names, and compares every exit code and every file they wrote, byte for
# byte. A JPK file's creation time (bytes 56-63) is the only difference allowed, and the record an
# export keeps in its output folder (.orvo-export), which names every source by its absolute path
# and modification time, is held only by what the next export reads from it.
#   scripts/compare-windows.sh LINUX_ORVO WINDOWS_ORVO_EXE WORK_DIR
set -euo pipefail

linux=$(realpath "$1")
windows=$(realpath "$2")
work=$(realpath -m "$3")
rm -rf "$work" && mkdir -p "$work/linux" "$work/windows"

# One command line per line: the same words for both programs.
commands=(
  "sample client --images 60 --seed 7"
  "info --images client/data/hum.wzl"
  "info --images --json client/data/magic.jpk"
  "convert --quiet --to wzl client/data/Objects.WIL client/data/Tiles.WIL client/data/Effect.wis client/data/hum.wzl client/data/宝物.jpk"
  "convert --quiet --to jpk --password 密码 --out 转换 client/data/Tiles.WIL client/data/宝物.jpk"
  "info 转换/宝物.jpk --password 密码"
  "info 转换/宝物.jpk --password 错误"
  "scan client"
  "export --password-list client/口令.txt client"
  "export --password-list client/口令.txt client"
  "verify-wdat WClientdat/data/宝物.jpk client/data/宝物.jpk"
  "extract client/data/宝物.JPK 图片"
  "pack --to wzl 图片 打包.wzl"
  "pack --to jpk --password 密码 图片 打包.jpk"
  "info --images 打包.jpk --password 密码"
  "edit set-offset 打包.wzl 3 -7 9"
  "edit insert 打包.wzl 1 图片/00004.png --px -3 --py 4"
  "edit --password 密码 replace 打包.jpk 2 图片/00005.png"
  "edit --password 密码 delete 打包.jpk 0"
  "edit append 打包.wzl 图片/00006.png"
  "edit compact 打包.wzl"
  "info --images 打包.wzl"
  "info --images 打包.jpk --password 密码"
  "info 没有.wzl"
  "convert --to bmp client/data/hum.wzl"
)

run_all() {
  local side=$1
  shift
  cd "$work/$side"
  : >exit-codes.txt
  local i=0
  for command in "${commands[@]}"; do
    i=$((i + 1))
    if [ "$i" = 2 ]; then
      # A library with a Chinese name, and a password list that names it in GBK.
      cp client/data/magic.jpk client/data/宝物.jpk
      printf '%s,418K7.QXV\r\n' "$(printf '宝物' | iconv -f UTF-8 -t GBK)" >client/口令.txt
    fi
    read -r -a words <<<"$command"
    set +e
    "$@" "${words[@]}" >"out-$i.txt" 2>"err-$i.txt" </dev/null
    echo "$i $? $command" >>exit-codes.txt
    set -e
  done
}

export ORVO_DEFAULT_JPK_PASSWORD=
export LC_ALL=C.UTF-8
(run_all linux "$linux")
(run_all windows wine "$windows")

status=0
# Standard error names paths with the platform's separator; standard output of info is the same.
compare_file() {
  local name=$1 a="$work/linux/$1" b="$work/windows/$1"
  # The creation time of a JPK library, a double, is the moment of the run that made it: bytes
  # 56-63 of the library, 64-71 of its exported header file, the second line of library.csv.
  local at=
  if [[ ${name,,} == *.jpk ]]; then
    at=56
  elif [[ ${name,,} == *.jpk/header.dat ]]; then
    at=64
  fi
  if [ -n "$at" ]; then
    if ! cmp -s <(head -c $at "$a") <(head -c $at "$b") ||
      ! cmp -s <(tail -c +$((at + 9)) "$a") <(tail -c +$((at + 9)) "$b"); then
      echo "differs: $name"
      status=1
    fi
  elif [[ $name == */.orvo-export ]]; then
    # The second export's report (its standard output) says what each program read from it.
    :
  elif [[ $name == */library.csv ]]; then
    if ! cmp -s <(sed 2d "$a") <(sed 2d "$b"); then
      echo "differs: $name"
      status=1
    fi
  elif ! cmp -s "$a" "$b"; then
    echo "differs: $name"
    status=1
  fi
}

(cd "$work/linux" && find . -type f ! -name 'err-*' | sort) >"$work/files-linux.txt"
(cd "$work/windows" && find . -type f ! -name 'err-*' | sort) >"$work/files-windows.txt"
if ! diff "$work/files-linux.txt" "$work/files-windows.txt"; then
  echo "the two programs wrote different files"
  status=1
fi
while IFS= read -r file; do
  [ -f "$work/windows/$file" ] && compare_file "${file#./}"
done <"$work/files-linux.txt"

count=$(wc -l <"$work/files-linux.txt")
if [ "$status" = 0 ]; then
  echo "windows comparison: ${#commands[@]} commands, $count files, every exit code and file the same"
fi
exit "$status"
