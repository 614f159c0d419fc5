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
# same glyph names). No piece holds the arrows other than ↑ ↓, the numero sign or the check
# and ballot marks, so those are grafted in from static instances of the same family:
#   Inter Tight     all of them        @expo-google-fonts/inter-tight (3.004, as the pieces)
#   JetBrains Mono  arrows and №       @expo-google-fonts/jetbrains-mono (2.211, as the pieces)
#                   ✓ ✗                typeface-jetbrains-mono (2.251; 2.211 has neither)
# Then every family is cut to the same character set with pyftsubset.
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
         "$mods/@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-ext-wght-normal.woff2" \
         "$mods/@expo-google-fonts/inter-tight/900Black/InterTight_900Black.ttf" \
         "$mods/@expo-google-fonts/jetbrains-mono/800ExtraBold/JetBrainsMono_800ExtraBold.ttf" \
         "$mods/typeface-jetbrains-mono/dist/JetBrainsMono-ExtraBold.woff2"; do
  [[ -f $f ]] || { echo "make-fonts: $f missing; run npm ci" >&2; exit 1; }
done

# Basic Latin, Latin-1 Supplement, Latin Extended-A without the two obsolete letters
# (U+0149 ŉ, U+017F ſ), the accents that pair with them as spacing and combining marks,
# the spaces and punctuation the page and number formatting produce (en to hair spaces,
# narrow no-break space, dashes, quotes, dagger, bullet, ellipsis, per mille, primes,
# guillemets, fraction slash), euro, numero, trade mark, the arrows U+2190-2199, the minus
# sign and the check and ballot marks.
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

# Characters every family must map; the ones a joined font lacks are grafted in.
symbols="2190,2191,2192,2193,2194,2195,2196,2197,2198,2199,2116,2713,2717"

# Adds to a variable font (one weight axis, masters at its minimum, default and maximum,
# as both families are built) the characters it lacks, each from the first source that
# maps it. A source is three static instances, at the axis minimum, default and maximum:
# the default instance gives the outline and advance, the other two the gvar deltas
# (advance included, through the phantom points, since HVAR is gone). A source is first
# checked against the font itself: straight-sided reference letters (unchanged between the
# versions used, and free of curve-conversion differences) must match the font's own
# instances, so a static of the wrong weight fails here instead of drawing odd glyphs.
graft() {
  "$PY" - "$@" <<'EOF'
import sys
from array import array
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphCoordinates
from fontTools.ttLib.tables.TupleVariation import TupleVariation
from fontTools.varLib.instancer import instantiateVariableFont

path, wanted, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
base = TTFont(path, recalcTimestamp=False)
(axis,) = base['fvar'].axes
weights = (axis.minValue, axis.defaultValue, axis.maxValue)
peaks = {axis.minValue: (-1.0, -1.0, 0.0), axis.maxValue: (0.0, 1.0, 1.0)}
missing = [int(c, 16) for c in wanted.split(',') if int(c, 16) not in base.getBestCmap()]

def outline(font, name):
    glyf = font['glyf']
    coords, ends, flags = glyf[name].getCoordinates(glyf)
    adv, lsb = font['hmtx'][name]
    xmin = min((x for x, _ in coords), default=0)
    phantom = [(xmin - lsb, 0), (xmin - lsb + adv, 0), (0, 0), (0, 0)]
    return list(coords) + phantom, list(ends), [f & 1 for f in flags], adv

def check(statics):
    instances = [base if w == axis.defaultValue else
                 instantiateVariableFont(TTFont(path), {axis.axisTag: w}) for w in weights]
    for char in 'AXx':
        for weight, inst, static in zip(weights, instances, statics):
            a, b = (outline(f, f.getBestCmap()[ord(char)]) for f in (inst, static))
            same = a[1:3] == b[1:3] and all(abs(p - q) <= 1 for u, v in zip(a[0], b[0])
                                            for p, q in zip(u, v))
            assert same, f'{static.reader.file.name}: {char!r} differs from the font at {weight:g}'

def map_char(code, name):
    for table in base['cmap'].tables:
        if table.isUnicode():
            table.cmap[code] = name
    missing.remove(code)

order = list(base.getGlyphOrder())
glyf, gvar, hmtx = base['glyf'], base['gvar'], base['hmtx']
regions = {tuple(tv.axes[axis.axisTag]) for tvs in gvar.variations.values() for tv in tvs}
assert regions <= set(peaks.values()), f'{path}: masters inside the axis: {sorted(regions)}'
for triple in sources:
    statics = [TTFont(p) for p in triple.split(':')]
    take = [c for c in missing if all(c in s.getBestCmap() for s in statics)]
    if not take:
        continue
    assert all(s['head'].unitsPerEm == base['head'].unitsPerEm for s in statics)
    check(statics)
    for code in take:
        name = statics[1].getBestCmap()[code]
        lo, mid, hi = (outline(s, s.getBestCmap()[code]) for s in statics)
        if name in order:
            # Drawn already for a ligature but left unmapped: map it as it is.
            assert outline(base, name) == mid, f'{name} differs from the font\'s own'
            map_char(code, name)
            continue
        assert lo[1:3] == mid[1:3] == hi[1:3], f'U+{code:04X}: instances not interpolable'
        points, ends, oncurve, adv = mid
        glyph = Glyph()
        glyph.numberOfContours = len(ends)
        glyph.coordinates = GlyphCoordinates(points[:-4])
        glyph.endPtsOfContours = ends
        glyph.flags = array('B', oncurve)
        glyph.program = ttProgram.Program()
        glyph.program.fromBytecode(b'')
        glyph.recalcBounds(glyf)
        glyf.glyphs[name] = glyph
        hmtx.metrics[name] = (adv, glyph.xMin)
        gvar.variations[name] = []
        for weight, master in ((axis.minValue, lo), (axis.maxValue, hi)):
            deltas = [(round(p[0] - q[0]), round(p[1] - q[1])) for p, q in zip(master[0], points)]
            if any(d != (0, 0) for d in deltas):
                tv = TupleVariation({axis.axisTag: peaks[weight]}, deltas)
                tv.optimize(points, ends)
                gvar.variations[name].append(tv)
        order.append(name)
        map_char(code, name)

assert not missing, 'no source maps ' + ' '.join(f'U+{c:04X}' for c in missing)
base.setGlyphOrder(order)
glyf.glyphOrder = order
base.save(path)
EOF
}

expo=$mods/@expo-google-fonts
graft "$tmp/InterTight.ttf" "$symbols" \
  "$expo/inter-tight/100Thin/InterTight_100Thin.ttf:$expo/inter-tight/400Regular/InterTight_400Regular.ttf:$expo/inter-tight/900Black/InterTight_900Black.ttf"
jb=$mods/typeface-jetbrains-mono/dist
graft "$tmp/JetBrainsMono.ttf" "$symbols" \
  "$expo/jetbrains-mono/100Thin/JetBrainsMono_100Thin.ttf:$expo/jetbrains-mono/400Regular/JetBrainsMono_400Regular.ttf:$expo/jetbrains-mono/800ExtraBold/JetBrainsMono_800ExtraBold.ttf" \
  "$jb/JetBrainsMono-Thin.woff2:$jb/JetBrainsMono-Regular.woff2:$jb/JetBrainsMono-ExtraBold.woff2"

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
