// The content security policy the host sends with the entry document, computed from the
// same sources: the configured text in src/assets/content-policy.txt, then the hash of
// each script at the top of web/ (app.js, api.js, demo.js first) appended to script-src.
// The development server serves the page with it; a host test checks it equal.
//
//   node tools/content-policy.mjs   prints the entry document's policy

import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const FIRST = ['app.js', 'api.js', 'demo.js'];

export function configuredPolicy() {
  return readFileSync(path.join(ROOT, 'src/assets/content-policy.txt'), 'utf8').split('\n')[0];
}

function scriptHashes(webDir) {
  const rank = (name) => (FIRST.includes(name) ? FIRST.indexOf(name) : FIRST.length);
  return readdirSync(webDir, { withFileTypes: true })
    .filter((e) => e.isFile() && e.name.endsWith('.js') && !e.name.startsWith('.'))
    .map((e) => e.name)
    .sort((a, b) => rank(a) - rank(b) || (a < b ? -1 : a > b ? 1 : 0))
    .map(
      (name) =>
        `'sha256-${createHash('sha256')
          .update(readFileSync(path.join(webDir, name)))
          .digest('base64')}'`,
    );
}

/** The policy header of the entry document, which holds no inline script. */
export function entryPolicy(webDir = path.join(ROOT, 'web')) {
  const hashes = scriptHashes(webDir);
  return configuredPolicy()
    .split('; ')
    .map((d) => (d.split(' ')[0] === 'script-src' ? [d, ...hashes].join(' ') : d))
    .join('; ');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) console.log(entryPolicy());
