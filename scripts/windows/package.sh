#!/usr/bin/env bash
# package.sh WINDOWS_BUILD DEST: the folder a clerk copies to a Windows machine: zdrlab.exe
# (one self-contained program), the label PDF's fonts with their fontconfig file, and a
# short read-me in Hebrew.
set -euo pipefail
build="$1"; dest="$2"
rm -rf "$dest"
mkdir -p "$dest"
cp "$build/src/zdrlab.exe" "$dest/"
x86_64-w64-mingw32-strip "$dest/zdrlab.exe"
cp -r "$build/src/fonts" "$dest/fonts"
cp "$(dirname "$0")/readme-he.txt" "$dest/קרא-אותי.txt"
# Windows' own tools open the read-me as UTF-8 when it starts with a byte-order mark.
printf '\xEF\xBB\xBF' | cat - "$dest/קרא-אותי.txt" | sed 's/$/\r/' >"$dest/readme.tmp"
mv "$dest/readme.tmp" "$dest/קרא-אותי.txt"
echo "$dest"
