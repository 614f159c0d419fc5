#!/usr/bin/python3
"""Draws the two logo files: the emblem at the left, then the word "Norvane" as outlines.

    /usr/bin/python3 tools/make-logos.py

The word is set in Inter Tight Bold from web/fonts/InterTight.woff2 (run tools/make-fonts.sh
first), kerned with the font's own pair kerning where it has it, and written as a single
filled path so that the logo looks the same whether or not a font is available. Writes
web/img/norvane-logo-icon-white.svg (word in white, for Night) and
web/img/norvane-logo-icon-ink.svg (word in Ink, for light surfaces). Needs python3-fonttools.
"""
import os
import re
import sys

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
WORD = 'Norvane'
WEIGHT = 700

# The logo's canvas: about 5.8 wide to 1 high. The emblem takes a 1700-unit square at the
# left, centred vertically; the word fills the rest up to a small right margin.
VIEW_X, VIEW_Y, VIEW_W, VIEW_H = -2175, -1416, 10675, 1835
EMBLEM = 1700
MARGIN = (VIEW_H - EMBLEM) / 2
GAP = 300           # between the emblem and the first letter
TRACKING = -0.01    # of the em, a touch tighter than the font's default spacing


def pair_kerning(font):
    """Pair adjustments (format 1 and 2 of the 'kern' lookups) as {(left, right): value}."""
    pairs = {}
    if 'GPOS' not in font:
        return pairs
    gpos = font['GPOS'].table
    kern_lookups = set()
    for record in gpos.FeatureList.FeatureRecord:
        if record.FeatureTag == 'kern':
            kern_lookups.update(record.Feature.LookupListIndex)

    def subtables(lookup):
        for sub in lookup.SubTable:
            yield sub.ExtSubTable if lookup.LookupType == 9 else sub

    def value(record):
        return getattr(record, 'XAdvance', 0) if record is not None else 0

    for index in sorted(kern_lookups):
        for sub in subtables(gpos.LookupList.Lookup[index]):
            if getattr(sub, 'Format', None) == 1 and hasattr(sub, 'PairSet'):
                for left, pair_set in zip(sub.Coverage.glyphs, sub.PairSet):
                    for rec in pair_set.PairValueRecord:
                        pairs.setdefault((left, rec.SecondGlyph), value(rec.Value1))
            elif getattr(sub, 'Format', None) == 2 and hasattr(sub, 'Class1Record'):
                class1 = sub.ClassDef1.classDefs
                class2 = sub.ClassDef2.classDefs
                for left in sub.Coverage.glyphs:
                    row = sub.Class1Record[class1.get(left, 0)]
                    for right in font.getGlyphOrder():
                        adj = value(row.Class2Record[class2.get(right, 0)].Value1)
                        if adj:
                            pairs.setdefault((left, right), adj)
    return pairs


def word_path():
    font = TTFont(os.path.join(ROOT, 'web/fonts/InterTight.woff2'))
    font = instancer.instantiateVariableFont(font, {'wght': WEIGHT})
    upm = font['head'].unitsPerEm
    cmap = font.getBestCmap()
    glyphs = font.getGlyphSet()
    names = [cmap[ord(ch)] for ch in WORD]
    kerning = pair_kerning(font)

    # Lay the letters out in font units, baseline at 0, y up.
    placed, x = [], 0
    for i, name in enumerate(names):
        if i:
            x += kerning.get((names[i - 1], name), 0) + TRACKING * upm
        placed.append((name, x))
        x += glyphs[name].width
    cap = font['OS/2'].sCapHeight

    # Scale the word to run from the gap after the emblem to the right margin, and centre
    # its capitals on the emblem's middle.
    left = VIEW_X + MARGIN + EMBLEM + GAP
    right = VIEW_X + VIEW_W - MARGIN
    scale = (right - left) / x
    middle = VIEW_Y + VIEW_H / 2
    baseline = middle + cap * scale / 2
    if cap * scale > EMBLEM:
        sys.exit('make-logos: the word would be taller than the emblem')

    pen = SVGPathPen(glyphs, ntos=lambda v: ('%.1f' % v).rstrip('0').rstrip('.'))
    for name, gx in placed:
        # SVG's y runs down: flip, scale, then move to the baseline.
        glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, left + gx * scale, baseline)))
    return pen.getCommands()


def emblem_markup():
    """The emblem's drawing, nested as an inner <svg> in the emblem's square."""
    with open(os.path.join(ROOT, 'icons/src/emblem.svg'), encoding='utf-8') as f:
        text = f.read()
    text = re.sub(r'^<\?xml[^>]*>\s*', '', text)
    match = re.match(r'<svg\b[^>]*\bviewBox="([^"]+)"[^>]*>', text)
    if not match:
        sys.exit('make-logos: emblem.svg has no viewBox on its root')
    x = VIEW_X + MARGIN
    y = VIEW_Y + MARGIN
    opening = f'<svg x="{x:g}" y="{y:g}" width="{EMBLEM}" height="{EMBLEM}" viewBox="{match.group(1)}">'
    return opening + text[match.end():].rstrip() + '\n'


def main():
    path = word_path()
    emblem = emblem_markup()
    for variant, colour in (('white', '#FFFFFF'), ('ink', '#18181B')):
        svg = (
            '<svg xmlns="http://www.w3.org/2000/svg" '
            f'viewBox="{VIEW_X} {VIEW_Y} {VIEW_W} {VIEW_H}" role="img" aria-label="Norvane">\n'
            '<title>Norvane</title>\n'
            f'{emblem}'
            f'<path fill="{colour}" d="{path}"/>\n'
            '</svg>\n'
        )
        out = os.path.join(ROOT, f'web/img/norvane-logo-icon-{variant}.svg')
        with open(out, 'w', encoding='utf-8') as f:
            f.write(svg)
        print(f'make-logos: wrote {os.path.relpath(out, ROOT)} ({len(svg)} bytes)')


if __name__ == '__main__':
    main()
