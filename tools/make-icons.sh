#!/usr/bin/env bash
# Draws the app icon (the emblem on a green rounded square with transparent corners) and
# renders every size and container the package and the page need:
#   icons/src/icon.svg            composed here from icons/src/emblem.svg
#   web/img/icon.png              1024 x 1024
#   icons/32x32.png               also the window icon the host embeds (must stay 8-bit RGBA)
#   icons/128x128.png, icons/128x128@2x.png, icons/icon.icns, icons/icon.ico
# Needs librsvg2-bin (rsvg-convert), icnsutils (png2icns) and icoutils (icotool).
set -euo pipefail
cd "$(dirname "$0")/.."

src=icons/src
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The emblem keeps its own square viewBox; nesting it as an inner <svg> scales it into the
# middle 70 % of the tile. Corner radius is a fifth of the side.
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<!-- Composed by tools/make-icons.sh from emblem.svg; edit that file, not this one. -->'
  echo '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="1024" height="1024">'
  echo '  <rect width="1024" height="1024" rx="205" ry="205" fill="#4ADE80"/>'
  sed -e '1{/^<?xml/d}' \
      -e 's|^<svg xmlns="http://www.w3.org/2000/svg" viewBox="\([^"]*\)"[^>]*>|<svg x="152" y="152" width="720" height="720" viewBox="\1">|' \
      "$src/emblem.svg"
  echo '</svg>'
} > "$src/icon.svg"
grep -q '<svg x="152"' "$src/icon.svg" || { echo "make-icons: emblem.svg root element not recognised" >&2; exit 1; }

render() { rsvg-convert --format=png --width="$1" --height="$1" "$src/icon.svg" -o "$2"; }

mkdir -p web/img
render 1024 web/img/icon.png
render 32 icons/32x32.png
render 128 icons/128x128.png
render 256 icons/128x128@2x.png

for s in 16 32 48 128 256 512; do render "$s" "$tmp/$s.png"; done
png2icns icons/icon.icns "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/128.png" "$tmp/256.png" "$tmp/512.png" >/dev/null
icotool --create --output=icons/icon.ico "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" --raw="$tmp/256.png"

echo "make-icons: wrote web/img/icon.png and icons/{32x32.png,128x128.png,128x128@2x.png,icon.icns,icon.ico}"
