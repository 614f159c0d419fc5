#!/usr/bin/env bash
# `cmake --install` into a throw-away prefix: the files land where the desktop looks
# for them, pass desktop-file-validate and appstreamcli, and carry the identity record.
#
#   layout_test.sh BUILD_DIR SOURCE_DIR APP_ID EXECUTABLE PRODUCT VERSION PUBLISHER DESCRIPTION
set -uo pipefail
build=$1 src=$2 id=$3 exe=$4 product=$5 version=$6 publisher=$7 description=$8
failed=0
check() {  # check WHAT ACTUAL EXPECTED
  if [[ $2 != "$3" ]]; then echo "FAILED: $1: '$2', expected '$3'"; failed=1; fi
}
key() { sed -n "s/^$1=//p" "$desktop"; }
tag() { sed -n "s|.*<$1[^>]*>\(.*\)</$1>.*|\1|p" "$metainfo" | head -n1; }
png_size() { echo "$(od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}')"; }

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null || { echo "FAILED: cmake --install"; exit 1; }
usr=$dest/usr

expected="bin/$exe
share/applications/$id.desktop
share/doc/$exe/changelog.gz
share/doc/$exe/copyright
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/128x128@2/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/lintian/overrides/$exe
share/man/man1/$exe.1.gz
share/metainfo/$id.metainfo.xml"
check "installed files" "$(cd "$usr" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" "$expected"

desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
out=$(desktop-file-validate "$desktop" 2>&1) || failed=1
[[ -z $out ]] || { echo "desktop-file-validate: $out"; failed=1; }
out=$(appstreamcli validate-tree --no-net --pedantic "$usr" 2>&1) || failed=1
echo "$out"
grep -qE '^ *[EW]:' <<<"$out" && { echo "FAILED: appstreamcli reports errors or warnings"; failed=1; }

# GeoClue and the desktop shells know the app by its desktop id: the entry's file
# name, the AppStream id and launchable, and the window class all name the app id.
check "desktop Name" "$(key Name)" "$product"
check "desktop Exec" "$(key Exec)" "$exe"
check "desktop Icon" "$(key Icon)" "$id"
check "desktop StartupWMClass" "$(key StartupWMClass)" "$id"
check "AppStream id" "$(tag id)" "$id"
check "AppStream launchable" "$(tag launchable)" "$id.desktop"
check "AppStream name" "$(tag name)" "$product"
check "AppStream developer" "$(tag developer_name)" "$publisher"
check "AppStream binary" "$(tag binary)" "$exe"
check "AppStream release" "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo")" "$version"
summary=${description#"$product: "}
check "summary" "$(tag summary)" "${summary^}"
check "desktop Comment" "$(key Comment)" "${summary^}"

# Kiswahili beside the English, from the page's Kiswahili catalogue: the desktop entry's
# name, comment and keywords, and the AppStream name, summary, every paragraph and caption.
lang() { sed -n "s|.*<$1 xml:lang=\"sw\">\(.*\)</$1>.*|\1|p" "$metainfo"; }
catalogue=$src/web/lang/sw.js
check "desktop Name[sw]" "$(key 'Name\[sw\]')" "$product"
check "AppStream name sw" "$(lang name)" "$product"
for text in "$(key 'Comment\[sw\]')" "$(key 'Keywords\[sw\]')" "$(lang summary)"; do
  if [[ -z $text ]] || ! grep -qF "'$text'" "$catalogue"; then echo "FAILED: '$text' is not a Kiswahili catalogue text"; failed=1; fi
done
check "AppStream summary sw" "$(lang summary)" "$(key 'Comment\[sw\]')"
[[ $(key 'Comment\[sw\]') != "$(key Comment)" ]] || { echo "FAILED: Comment[sw] is the English"; failed=1; }
for t in p caption; do
  check "AppStream <$t> in Kiswahili" "$(lang $t | wc -l)" "$(grep -c "^ *<$t>" "$metainfo")"
  while read -r text; do
    grep -qF "'$text'" "$catalogue" || { echo "FAILED: <$t> not from the catalogue: $text"; failed=1; }
  done < <(lang $t)
done

for icon in "$usr"/share/icons/hicolor/*/apps/"$id".png; do
  dir=$(basename "$(dirname "$(dirname "$icon")")")
  size=${dir%@2}
  if [[ $dir == *@2 ]]; then n=${size%x*}; size=$((n * 2))x$((n * 2)); fi
  check "icon in $dir" "$(png_size "$icon")" "$size"
done

# Each screenshot is one of the real window's, committed under docs/screenshots.
shots=$(grep -o '<image [^<]*</image>' "$metainfo")
[[ -n $shots ]] || { echo "FAILED: no screenshot"; failed=1; }
while read -r image; do
  [[ -n $image ]] || continue
  file=$src/docs/screenshots/$(basename "$(sed 's|.*>\(.*\)</image>|\1|' <<<"$image")")
  w=$(sed -n 's/.*width="\([0-9]*\)".*/\1/p' <<<"$image") h=$(sed -n 's/.*height="\([0-9]*\)".*/\1/p' <<<"$image")
  if [[ -f $file ]]; then check "screenshot $(basename "$file")" "$(png_size "$file")" "${w}x$h"
  else echo "FAILED: $file is missing"; failed=1; fi
done <<<"$shots"

gzip -t "$usr/share/man/man1/$exe.1.gz" "$usr/share/doc/$exe/changelog.gz" || failed=1
[[ $failed -eq 0 ]] && echo "layout: $(wc -l <<<"$expected") files, validators clean"
exit $failed
