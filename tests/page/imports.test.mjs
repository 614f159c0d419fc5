// Every relative import under web/, static or dynamic, and every module the entry
// document preloads, names a file that exists: the asset server answers an unknown path
// with the entry document, so a typo would otherwise fail only at run time, as a MIME error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web');

const SPECIFIERS = [
  /\bimport\s[^'"]*?\bfrom\s*['"]([^'"]+)['"]/g, // import … from '…'
  /\bexport\s[^'"]*?\bfrom\s*['"]([^'"]+)['"]/g, // export … from '…'
  /\bimport\s*['"]([^'"]+)['"]/g, //               import '…'
  /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g, //        import('…')
];

function modules(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return modules(full);
    return e.name.endsWith('.js') ? [full] : [];
  });
}

function references() {
  const found = [];
  for (const file of modules(WEB)) {
    const text = readFileSync(file, 'utf8');
    for (const pattern of SPECIFIERS) {
      for (const m of text.matchAll(pattern)) found.push({ from: file, spec: m[1] });
    }
  }
  const index = path.join(WEB, 'index.html');
  for (const m of readFileSync(index, 'utf8').matchAll(/<(?:script|link)\b[^>]*\b(?:src|href)="([^"]+\.js)"/g)) {
    found.push({ from: index, spec: './' + m[1] });
  }
  return found;
}

test('every relative import and preload names an existing file inside web/', () => {
  const found = references();
  assert.ok(found.length >= 10, 'the scan sees the imports');
  for (const { from, spec } of found) {
    const where = path.relative(WEB, from);
    assert.ok(spec.startsWith('./') || spec.startsWith('../'), `${where}: "${spec}" is not a relative path`);
    const target = path.resolve(path.dirname(from), spec);
    assert.ok(target.startsWith(WEB + path.sep), `${where}: "${spec}" leaves web/`);
    assert.ok(existsSync(target), `${where}: "${spec}" names no file`);
  }
});

test('the scan catches a misspelt import', () => {
  const text = "import { a } from './lib/nope.js';\nconst s = () => import('./screens/gone.js');";
  const specs = SPECIFIERS.flatMap((p) => [...text.matchAll(p)].map((m) => m[1]));
  assert.deepEqual(specs.sort(), ['./lib/nope.js', './screens/gone.js']);
});
