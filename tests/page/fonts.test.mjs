// Every shipped typeface maps the symbols the page draws and every non-ASCII character its
// sources write. A character a font lacks is drawn from a system fallback in the middle of
// a heading or a figure, at another weight and width, which no other test would notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliDecompressSync } from 'node:zlib';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web');
const FONTS = path.join(WEB, 'fonts');

const SYMBOLS = [
  ['←', 0x2190],
  ['↑', 0x2191],
  ['→', 0x2192],
  ['↓', 0x2193],
  ['↔', 0x2194],
  ['↕', 0x2195],
  ['↖', 0x2196],
  ['↗', 0x2197],
  ['↘', 0x2198],
  ['↙', 0x2199],
  ['✓', 0x2713],
  ['✗', 0x2717],
  ['№', 0x2116],
  ['·', 0x00b7],
  ['…', 0x2026],
  ['–', 0x2013],
  ['±', 0x00b1],
  ['−', 0x2212],
  ['€', 0x20ac],
  ['™', 0x2122],
];

// WOFF2 keeps the table directory uncompressed and every table, back to back, in one
// Brotli stream. Only glyf and loca (transformed unless version 3) and tables with a
// non-zero transform version carry a transformed length, which is what the stream holds.
const KNOWN_TAGS = { 0: 'cmap', 4: 'maxp', 10: 'glyf', 11: 'loca' };

function readTables(file) {
  const buf = readFileSync(file);
  assert.equal(buf.toString('latin1', 0, 4), 'wOF2', `${file}: not a WOFF2 file`);
  const numTables = buf.readUInt16BE(12);
  const compressedSize = buf.readUInt32BE(20);
  let at = 48;
  const base128 = () => {
    let value = 0;
    for (let i = 0; i < 5; i++) {
      const byte = buf[at++];
      value = value * 128 + (byte & 0x7f);
      if (!(byte & 0x80)) return value;
    }
    throw new Error(`${file}: bad UIntBase128`);
  };
  const entries = [];
  for (let i = 0; i < numTables; i++) {
    const flags = buf[at++];
    let tag = KNOWN_TAGS[flags & 0x3f] ?? `#${flags & 0x3f}`;
    if ((flags & 0x3f) === 63) {
      tag = buf.toString('latin1', at, at + 4);
      at += 4;
    }
    const version = flags >> 6;
    const length = base128();
    const transformed = tag === 'glyf' || tag === 'loca' ? version !== 3 : version !== 0;
    entries.push({ tag, length: transformed ? base128() : length });
  }
  const stream = brotliDecompressSync(buf.subarray(at, at + compressedSize));
  const tables = {};
  let offset = 0;
  for (const { tag, length } of entries) {
    tables[tag] = stream.subarray(offset, offset + length);
    offset += length;
  }
  return tables;
}

// Character to glyph id through the subtable a browser prefers: a Windows or Unicode
// full-repertoire one (format 12), else the BMP one (format 4).
function cmapLookup(cmap) {
  const subtables = [];
  for (let i = 0; i < cmap.readUInt16BE(2); i++) {
    const platform = cmap.readUInt16BE(4 + i * 8);
    const encoding = cmap.readUInt16BE(6 + i * 8);
    const offset = cmap.readUInt32BE(8 + i * 8);
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (unicode) subtables.push({ format: cmap.readUInt16BE(offset), offset });
  }
  const full = subtables.find((s) => s.format === 12);
  if (full) {
    const groups = cmap.readUInt32BE(full.offset + 12);
    return (code) => {
      for (let i = 0; i < groups; i++) {
        const at = full.offset + 16 + i * 12;
        const start = cmap.readUInt32BE(at);
        if (code >= start && code <= cmap.readUInt32BE(at + 4)) return cmap.readUInt32BE(at + 8) + code - start;
      }
      return 0;
    };
  }
  const bmp = subtables.find((s) => s.format === 4);
  assert.ok(bmp, 'a Unicode cmap subtable of format 4 or 12');
  const segs = cmap.readUInt16BE(bmp.offset + 6) / 2;
  const ends = bmp.offset + 14;
  const starts = ends + segs * 2 + 2;
  const deltas = starts + segs * 2;
  const rangeOffsets = deltas + segs * 2;
  return (code) => {
    for (let i = 0; i < segs; i++) {
      if (code > cmap.readUInt16BE(ends + i * 2)) continue;
      const start = cmap.readUInt16BE(starts + i * 2);
      if (code < start) return 0;
      const delta = cmap.readInt16BE(deltas + i * 2);
      const rangeOffset = cmap.readUInt16BE(rangeOffsets + i * 2);
      if (rangeOffset === 0) return (code + delta) & 0xffff;
      const glyph = cmap.readUInt16BE(rangeOffsets + i * 2 + rangeOffset + (code - start) * 2);
      return glyph === 0 ? 0 : (glyph + delta) & 0xffff;
    }
    return 0;
  };
}

const shipped = readdirSync(FONTS)
  .filter((f) => f.endsWith('.woff2'))
  .sort()
  .map((name) => {
    const tables = readTables(path.join(FONTS, name));
    const numGlyphs = tables.maxp.readUInt16BE(4);
    const lookup = cmapLookup(tables.cmap);
    // A glyph id past the end would be drawn as nothing at all.
    const glyphOf = (code) => {
      const glyph = lookup(code);
      return glyph < numGlyphs ? glyph : 0;
    };
    return { name, glyphOf };
  });

const hex = (code) => 'U+' + code.toString(16).toUpperCase().padStart(4, '0');

test('the three typefaces are shipped', () => {
  assert.deepEqual(
    shipped.map((f) => f.name),
    ['Inter.woff2', 'InterTight.woff2', 'JetBrainsMono.woff2'],
  );
});

for (const { name, glyphOf } of shipped) {
  test(`${name} maps the arrows, marks, numero sign and the punctuation the page shows`, () => {
    const lacking = SYMBOLS.filter(([, code]) => glyphOf(code) === 0).map(([ch, code]) => `${ch} ${hex(code)}`);
    assert.deepEqual(lacking, [], `${name} lacks ${lacking.join(', ')}`);
  });

  test(`${name}: the cmap reading tells mapped from unmapped characters`, () => {
    assert.notEqual(glyphOf(0x41), 0, 'A is mapped');
    assert.notEqual(glyphOf(0x41), glyphOf(0x42), 'A and B are different glyphs');
    // Cyrillic, which every one of these families draws but the Latin subset leaves out.
    assert.equal(glyphOf(0x0416), 0, 'Ж is not in the subset');
  });
}

// Non-ASCII characters written in the page's files, literally or as \u escapes in string
// literals (a regular expression's \u range is not text the page shows).
function pageCharacters() {
  const files = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name);
      if (e.isDirectory()) {
        if (e.name !== 'fonts' && e.name !== 'img') walk(full);
      } else if (/\.(js|css|html)$/.test(e.name)) files.push(full);
    }
  };
  walk(WEB);
  const found = new Map();
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const where = path.relative(WEB, file);
    for (const ch of text) if (ch.codePointAt(0) > 0x7e) found.set(ch.codePointAt(0), where);
    for (const m of text.matchAll(/(['"`])((?:\\.|(?!\1)[^\\\n])*)\1/g)) {
      for (const esc of m[2].matchAll(/\\u(?:\{([0-9a-fA-F]+)\}|([0-9a-fA-F]{4}))/g)) {
        found.set(parseInt(esc[1] ?? esc[2], 16), where);
      }
    }
  }
  return found;
}

test("every non-ASCII character in the page's sources is in every typeface", () => {
  const chars = pageCharacters();
  assert.ok(chars.has(0x00b7) && chars.has(0x2013), 'the scan sees the middle dot and the escaped en dash');
  const lacking = [];
  for (const [code, where] of chars) {
    for (const { name, glyphOf } of shipped) {
      if (glyphOf(code) === 0) lacking.push(`${String.fromCodePoint(code)} ${hex(code)} (${where}) in ${name}`);
    }
  }
  assert.deepEqual(lacking, []);
});
