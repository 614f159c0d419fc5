#!/usr/bin/env bash
# Makes the page's three typefaces, each one variable WOFF2 file with a Latin subset, from
# the font packages pinned in package-lock.json (run `npm ci` first):
#   web/fonts/Inter.woff2          inter-ui: the complete InterVariable (weight, optical size)
#   web/fonts/InterTight.woff2     @fontsource-variable/inter-tight (weight)
#   web/fonts/JetBrainsMono.woff2  @fontsource-variable/jetbrains-mono (weight)
# and copies each package's licence text beside them.
#
# The fontsource packages only ship the font pre-split by script ("latin", "latin-ext", ...),
# so their "latin" and "latin-ext" pieces are joined back into one font first (same source,
# same glyph names), then every family is cut to the same character set with pyftsubset.
# Needs Debian's python3-fonttools and python3-brotli (fonttools package).
set -euo pipefail
cd "$(dirname "$0")/.."

PY=/usr/bin/python3
mods=node_modules
out=web/fonts
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

for f in "$mods/inter-ui/variable/InterVariable.woff2" \
         "$mods/@fontsource-variable/inter-tight/files/inter-tight-latin-wght-normal.woff2" \
         "$mods/@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-ext-wght-normal.woff2"; do
  [[ -f $f ]] || { echo "make-fonts: $f missing; run npm ci" >&2; exit 1; }
done

# Basic Latin, Latin-1 Supplement, Latin Extended-A without the two obsolete letters
# (U+0149 ŉ, U+017F ſ), the accents that pair with them as spacing and combining marks,
# the spaces and punctuation the page and number formatting produce (en to hair spaces,
# narrow no-break space, dashes, quotes, dagger, bullet, ellipsis, per mille, primes,
# guillemets, fraction slash), euro, numero, trade mark, the arrows U+2190-2199, the minus
# sign and the check and ballot marks. A family lacking some of these (the fontsource
# pieces have no arrows but two, nor the marks) leaves them to the next font of its stack.
unicodes="U+0020-007E,U+00A0-00FF,U+0100-0148,U+014A-017E,U+02C6-02C7,U+02D8-02DD,"
unicodes+="U+0300-0304,U+0306-0308,U+030A-030C,U+0327-0328,U+2002-200B,U+2010-2014,U+2018-201E,"
unicodes+="U+2020-2022,U+2026,U+202F,U+2030,U+2032-2033,U+2039-203A,U+2044,U+20AC,U+2116,U+2122,"
unicodes+="U+2190-2199,U+2212,U+2713,U+2717"

# Joins the "latin-ext" piece into the "latin" piece of a fontsource family: glyphs it lacks
# (outlines, variations, metrics) and the characters it does not map. Layout tables stay
# those of the latin piece. HVAR is dropped because its glyph mapping no longer fits; the
# engines then take advance-width variations from gvar's phantom points, which these carry.
join_pieces() {
  "$PY" - "$1" "$2" "$3" <<'EOF'
import sys
from fontTools.ttLib import TTFont

base_path, ext_path, out_path = sys.argv[1:]
base, ext = TTFont(base_path, recalcTimestamp=False), TTFont(ext_path)
assert base['head'].fontRevision == ext['head'].fontRevision, 'pieces of different versions'

order = list(base.getGlyphOrder())
have = set(order)
glyf, gvar, hmtx = base['glyf'], base['gvar'], base['hmtx']
for name in ext.getGlyphOrder():
    if name in have:
        continue
    glyph = ext['glyf'][name]
    glyph.expand(ext['glyf'])
    glyf.glyphs[name] = glyph
    hmtx.metrics[name] = ext['hmtx'].metrics[name]
    gvar.variations[name] = ext['gvar'].variations.get(name, [])
    order.append(name)
    have.add(name)

ext_map = ext.getBestCmap()
for table in base['cmap'].tables:
    if not table.isUnicode():
        continue
    for code, name in ext_map.items():
        if code not in table.cmap and (code <= 0xFFFF or table.format in (12, 13)):
            table.cmap[code] = name

if 'HVAR' in base:
    del base['HVAR']
base.setGlyphOrder(order)
glyf.glyphOrder = order
base.flavor = None
base.save(out_path)
EOF
}

fs=$mods/@fontsource-variable
join_pieces "$fs/inter-tight/files/inter-tight-latin-wght-normal.woff2" \
            "$fs/inter-tight/files/inter-tight-latin-ext-wght-normal.woff2" "$tmp/InterTight.ttf"
join_pieces "$fs/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2" \
            "$fs/jetbrains-mono/files/jetbrains-mono-latin-ext-wght-normal.woff2" "$tmp/JetBrainsMono.ttf"

subset() {
  pyftsubset "$1" --output-file="$2" --flavor=woff2 --unicodes="$unicodes" \
    --layout-features='*' --name-IDs='*' --name-languages='*' --notdef-outline --no-hinting --desubroutinize
}

subset "$mods/inter-ui/variable/InterVariable.woff2" "$out/Inter.woff2"
subset "$tmp/InterTight.ttf" "$out/InterTight.woff2"
subset "$tmp/JetBrainsMono.ttf" "$out/JetBrainsMono.woff2"

cp "$mods/inter-ui/LICENSE.txt" "$out/OFL-Inter.txt"
cp "$fs/inter-tight/LICENSE" "$out/OFL-InterTight.txt"
cp "$fs/jetbrains-mono/LICENSE" "$out/OFL-JetBrainsMono.txt"

"$PY" - "$out" <<'EOF'
import sys, os
from fontTools.ttLib import TTFont
for name in ('Inter', 'InterTight', 'JetBrainsMono'):
    path = os.path.join(sys.argv[1], name + '.woff2')
    font = TTFont(path)
    axes = ' '.join(f'{a.axisTag} {a.minValue:g}-{a.maxValue:g}' for a in font['fvar'].axes)
    print(f"make-fonts: {path}: {font['name'].getDebugName(5)}; {axes}; "
          f"{len(font.getGlyphOrder())} glyphs, {len(font.getBestCmap())} characters, {os.path.getsize(path)} bytes")
EOF
