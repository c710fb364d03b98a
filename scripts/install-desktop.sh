#!/usr/bin/env bash
# Registers the built program with the desktop for the current user, so that opening a
# ".nvq" file starts `norvane_tales <path>`: a menu entry and the tale file type.
#   bash scripts/install-desktop.sh [build folder]      (default: build)
# Each file opened starts its own process (%f); the running instance takes them all.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
if [ ! -x "$build/norvane_tales" ]; then
  echo "install-desktop: $build/norvane_tales is missing; build it first (bash scripts/run.sh)" >&2
  exit 1
fi
program="$(cd "$build" && pwd)/norvane_tales"
case "$program" in
  *$'\n'* | *$'\r'* | *$'\t'*) echo "install-desktop: the program's path holds a control character" >&2; exit 1 ;;
esac

data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
mime="$data/mime"
mkdir -p "$apps" "$mime/packages"

# The Exec key: the path in double quotes with \ " ` $ escaped, then the key's own
# escaping doubles every backslash, and % is written %%.
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g')
quoted="\"$quoted\""
quoted=$(printf '%s' "$quoted" | sed -e 's/\\/\\\\/g' -e 's/%/%%/g')

while IFS= read -r line || [ -n "$line" ]; do
  printf '%s\n' "${line//@EXEC@/"$quoted"}"
done <"$here/dist/norvane-tales.desktop" >"$apps/norvane-tales.desktop.tmp"
mv "$apps/norvane-tales.desktop.tmp" "$apps/norvane-tales.desktop"
cp "$here/dist/norvane-tale.xml" "$mime/packages/norvane-tale.xml"
# The icon in the sizes desktops look for, and its drawing for any other size.
for png in "$here"/assets/icons/norvane-tales-*.png; do
  size="${png##*-}"; size="${size%.png}"
  mkdir -p "$data/icons/hicolor/${size}x${size}/apps"
  cp "$png" "$data/icons/hicolor/${size}x${size}/apps/norvane-tales.png"
done
mkdir -p "$data/icons/hicolor/scalable/apps"
cp "$here/assets/icons/norvane-tales.svg" "$data/icons/hicolor/scalable/apps/norvane-tales.svg"

if command -v update-mime-database >/dev/null 2>&1; then
  update-mime-database "$mime"
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps"
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default norvane-tales.desktop application/x-norvane-tale || true
fi
echo "install-desktop: \"$apps/norvane-tales.desktop\" opens .nvq files with $program"
