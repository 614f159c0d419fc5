// The language catalogues: every key in every language with the same placeholders and the
// plural forms its locale needs; the look-up with values, plurals and Kenyan formats; and a
// scan of the converted modules for text the person sees written outside the catalogues.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { LANGUAGES, language, setLanguage, supported, t } from '../../web/lib/lang.js';
import { label, money, num, spelled } from '../../web/lib/format.js';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web');

const placeholders = (text) => [...String(text).matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const texts = (value) => (typeof value === 'object' ? Object.values(value) : [value]);

test('every language has every key, with the same placeholders and the plural forms its locale needs', () => {
  const english = LANGUAGES.en.texts;
  for (const [code, { texts: catalogue, locale }] of Object.entries(LANGUAGES)) {
    assert.deepEqual(Object.keys(catalogue).sort(), Object.keys(english).sort(), `keys of ${code}`);
    const categories = new Intl.PluralRules(locale).resolvedOptions().pluralCategories;
    for (const [key, value] of Object.entries(catalogue)) {
      const want = english[key];
      assert.equal(typeof value, typeof want, `${code} ${key}: plain or plural as in English`);
      const allForms = new Set(texts(want).flatMap(placeholders));
      for (const text of texts(value)) {
        assert.equal(typeof text, 'string', `${code} ${key}`);
        assert.ok(text.trim() !== '', `${code} ${key} is empty`);
        for (const name of placeholders(text)) assert.ok(allForms.has(name), `${code} ${key}: unknown {${name}}`);
      }
      if (typeof value === 'object') {
        for (const category of categories) assert.ok(category in value, `${code} ${key}: no "${category}" form`);
        for (const text of texts(value)) assert.ok(placeholders(text).includes('n'), `${code} ${key}: count not shown`);
      } else {
        assert.deepEqual(placeholders(value), placeholders(want), `${code} ${key}: placeholders`);
      }
    }
  }
});

test('the English words for service codes are the codes spelled out, as they always read', () => {
  for (const [key, text] of Object.entries(LANGUAGES.en.texts)) {
    if (key.startsWith('code.')) assert.equal(text, spelled(key.slice(5)), key);
  }
});

test('look-up: values, plurals, Kenyan numbers and money, a kept choice, and the fallback', (t0) => {
  const kept = new Map();
  globalThis.localStorage = {
    getItem: (k) => (kept.has(k) ? kept.get(k) : null),
    setItem: (k, v) => kept.set(k, String(v)),
  };
  t0.after(() => delete globalThis.localStorage);
  const cases = [
    ['en', 1, '1 ONU LOS', 'Ticket 7 created.', '12,345.5'],
    ['en', 3, '3 ONUs LOS', 'Ticket 7 created.', '12,345.5'],
    ['sw', 1, 'ONU 1 ina LOS', 'Tiketi 7 imeundwa.', '12,345.5'],
    ['sw', 3, 'ONU 3 zina LOS', 'Tiketi 7 imeundwa.', '12,345.5'],
  ];
  for (const [code, n, los, created, number] of cases) {
    setLanguage(code);
    assert.equal(language(), code);
    assert.equal(kept.get('nvt.lang'), JSON.stringify(code));
    assert.equal(t('admin.onusLos', { n }), los);
    assert.equal(t('newTicket.created', { number: 7 }), created);
    assert.equal(num(12345.5), number);
    assert.equal(money(2000), 'KES 2,000');
  }
  setLanguage('sw');
  assert.equal(label('ACTIVE'), 'Hai');
  assert.equal(label('SOME_NEW_CODE'), 'Some new code', 'a code without words is spelled out');
  assert.equal(t('no.such.key'), 'no.such.key');
  assert.equal(t('customer.waiting', {}), 'Tunamsubiri {name} aweke PIN yake…', 'a missing value stays visible');
  setLanguage('fr');
  assert.equal(language(), 'sw', 'an unsupported language changes nothing');
  setLanguage('en');
  assert.equal(label('ACTIVE'), 'Active');
});

test('desktop language tags are read by their language code', () => {
  const cases = [
    ['sw_KE.UTF-8', 'sw'],
    ['sw-KE', 'sw'],
    ['en_GB.UTF-8@euro', 'en'],
    ['EN', 'en'],
    ['C', null],
    ['fr_FR', null],
    ['', null],
    [null, null],
  ];
  for (const [tag, code] of cases) assert.equal(supported(tag), code, String(tag));
});

// ---- Text written outside the catalogue -------------------------------------------------

/** The modules whose every person-facing text comes from the catalogues. */
const CONVERTED = [
  'api.js',
  'app.js',
  'lib/busy.js',
  'lib/drafts.js',
  'lib/errors.js',
  'lib/format.js',
  'lib/frame.js',
  'lib/keyring.js',
  'lib/keys.js',
  'lib/offline.js',
  'lib/outbox.js',
  'lib/palette.js',
  'lib/router.js',
  'lib/rows.js',
  'lib/session.js',
  'lib/settings.js',
  'lib/sheet.js',
  'lib/signout.js',
  'lib/split.js',
  'lib/ui.js',
  'lib/watcher.js',
  'rules/customer.js',
  'rules/money.js',
  'rules/notify.js',
  'rules/outbox.js',
  'rules/palette.js',
  'rules/sales.js',
  'screens/admin.js',
  'screens/customer.js',
  'screens/customers.js',
  'screens/lead.js',
  'screens/login.js',
  'screens/sales.js',
  'screens/ticket.js',
  // The field and desk lists.
  'lib/fresh.js',
  'rules/jobs.js',
  'rules/ticket.js',
  'screens/jobs.js',
  'screens/tickets.js',
];

// Names, not words: the product, the company and the trade's terms read the same in every language.
const NAMES = /\b(Rodorav Avav|Norvane|Team|WhatsApp|ONU|OLT|PON|LOS|FAT|KES|M-Pesa)\b/g;

/**
 * The string literals and template texts of a module, comments left out. Each piece says
 * what stands before it (to know a toast's or a sheet's text) and, for a template's text,
 * whether the template is markup (`html`).
 */
function pieces(source) {
  const found = [];
  const stack = []; // open templates: { markup, parts, braces }
  let i = 0;
  const at = (k) => source[k];
  const readQuoted = (quote) => {
    let j = i + 1;
    let text = '';
    while (j < source.length && at(j) !== quote) {
      if (at(j) === '\\') {
        text += at(j + 1);
        j += 2;
      } else text += at(j++);
    }
    found.push({ kind: 'string', text, before: source.slice(Math.max(0, i - 40), i) });
    i = j + 1;
  };
  const readTemplateText = (template) => {
    let text = '';
    while (i < source.length) {
      if (at(i) === '\\') {
        text += at(i + 1);
        i += 2;
      } else if (at(i) === '`') {
        template.parts.push(text);
        found.push({ kind: 'template', markup: template.markup, parts: template.parts, before: template.before });
        stack.pop();
        i++;
        return;
      } else if (at(i) === '$' && at(i + 1) === '{') {
        template.parts.push(text);
        template.braces = 0;
        i += 2;
        return;
      } else text += at(i++);
    }
  };
  while (i < source.length) {
    const open = stack[stack.length - 1];
    const c = at(i);
    if (open && open.braces === null) {
      readTemplateText(open);
      continue;
    }
    if (c === '/' && at(i + 1) === '/') {
      while (i < source.length && at(i) !== '\n') i++;
    } else if (c === '/' && at(i + 1) === '*') {
      i = source.indexOf('*/', i + 2) + 2;
    } else if (c === '/' && /[(,=:[!&|?{};]\s*$/.test(source.slice(Math.max(0, i - 20), i))) {
      // A regular expression: skipped to its closing slash.
      let j = i + 1;
      let inClass = false;
      while (j < source.length && (at(j) !== '/' || inClass)) {
        if (at(j) === '\\') j++;
        else if (at(j) === '[') inClass = true;
        else if (at(j) === ']') inClass = false;
        j++;
      }
      i = j + 1;
    } else if (c === "'" || c === '"') {
      readQuoted(c);
    } else if (c === '`') {
      const before = source.slice(Math.max(0, i - 40), i);
      stack.push({ markup: /\bhtml$/.test(before), parts: [], braces: null, before });
      i++;
    } else if (open && c === '{') {
      open.braces++;
      i++;
    } else if (open && c === '}') {
      if (open.braces === 0) open.braces = null;
      else open.braces--;
      i++;
    } else i++;
  }
  return found;
}

const hasWords = (text) => /[A-Za-z]{2,}/.test(String(text).replace(NAMES, '').replace(/&\w+;/g, ''));

// Where a plain string is read by the person: a toast, an error, a sheet's or a tile's words,
// a group's heading, a text put into the page, or the words that stand in for a missing value.
const SHOWN =
  /(?:\b(?:toast|Error|empty|tile)\(\s*|\b(?:title|text|ok|label|placeholder|message|heading|detail)\s*:\s*|\.textContent\s*=\s*|\|\|\s*)$/;
// A sentence anywhere: a capital, lower-case words, and an end mark.
const SENTENCE = /^[A-Z][a-z']+(?: [a-z'.,]+)+[.?!…]$/;
const VISIBLE_ATTRIBUTES = /\b(?:aria-label|placeholder|title|alt)="([^"]*)"/g;

// A phrase anywhere: a capital and lower-case words, as a short mark or a heading reads.
const PHRASE = /^[A-Z][a-z']+(?: [a-z']+)+$/;

/** What a module shows in English without the catalogue: one line per finding. */
function inlineEnglish(source) {
  const out = [];
  for (const p of pieces(source)) {
    if (p.kind === 'string' || (p.kind === 'template' && !p.markup)) {
      const text = p.kind === 'string' ? p.text : p.parts.join('');
      if ((SHOWN.test(p.before) && hasWords(text)) || SENTENCE.test(text) || PHRASE.test(text)) out.push(text);
      continue;
    }
    if (p.kind !== 'template') continue;
    // Markup: the text between tags, and the attributes a person reads or hears.
    const markup = p.parts.join('\u0000');
    for (const m of markup.matchAll(VISIBLE_ATTRIBUTES)) if (hasWords(m[1])) out.push(m[0]);
    // A fragment that goes inside a tag (`<input${on && html` autofocus`}>`) holds only attributes.
    if (/^\s/.test(markup) && !markup.includes('<')) continue;
    const between = markup
      .replace(/<[^>]*>/g, ' ')
      .replace(/^[^<]*>/, ' ')
      .replace(/<[^>]*$/, ' ');
    const words = between.split('\u0000').join(' ');
    if (hasWords(words)) out.push(words.trim());
  }
  return out;
}

test('the converted modules write no text for the person outside the catalogues', () => {
  for (const file of CONVERTED) {
    const source = readFileSync(path.join(WEB, file), 'utf8');
    assert.deepEqual(inlineEnglish(source), [], file);
  }
});

test('the scan finds English written into markup, toasts, errors, sheets and sentences', () => {
  const cases = [
    ["toast('Saved.');", ['Saved.']],
    ['throw new Error(`Not ${what} here`);', ['Not  here']],
    ["sheet({ title: 'Sign out?', ok: t('ok') });", ['Sign out?']],
    ["const a = 'Something went wrong.';", ['Something went wrong.']],
    ["row(t, undefined, waiting && 'Not sent yet');", ['Not sent yet']],
    ['return html`<p class="x">Nothing yet.</p>`;', ['Nothing yet.']],
    ['return html`<b${cls && html` class="a"`}>${n} payments</b>`;', ['payments']],
    ['return html`<span${id && html` id="${id}"`} class="tag">${t(\'x\')}</span>`;', []],
    ['return html`<input${on && html` autofocus`} placeholder="${t(\'p\')}">`;', []],
    ['return html`<button aria-label="Sign out">${icon(\'out\')}</button>`;', ['aria-label="Sign out"']],
    ['return html`<p>${t(\'a\')}</p><img alt="Norvane">`; // Not this comment.', []],
    ["const re = /^Technician on site$/; el.className = 'toast show';", []],
    ["toast(t('saved'), 'bad'); label('ACTIVE');", []],
    [
      "bar.textContent = 'Loading…'; const g = { heading: 'Screens', detail: x || 'No customer' };",
      ['Loading…', 'Screens', 'No customer'],
    ],
    ["el.textContent = ''; const v = a || 'x' || '';", []],
  ];
  for (const [source, want] of cases) assert.deepEqual(inlineEnglish(source), want, source);
});
