// The person's language: texts looked up by key in the language's catalogue, with named
// values put in, plural forms chosen by Intl.PluralRules, and the Kenyan locale numbers,
// money and dates are written in. Adding a language is one catalogue under web/lang/ and
// one line in LANGUAGES.

import en from '../lang/en.js';
import sw from '../lang/sw.js';
import { store } from './store.js';

/** Code → catalogue, Kenyan locale, and the language's own name for the switch. */
export const LANGUAGES = Object.freeze({
  en: { texts: en, locale: 'en-KE', name: 'English' },
  sw: { texts: sw, locale: 'sw-KE', name: 'Kiswahili' },
});

const FALLBACK = 'en';
const KEPT = 'lang';
export const LANGUAGE_CHANGED = 'language-changed';

/** The supported code of a tag such as "sw_KE.UTF-8", "sw-KE" or "en", or null. */
export function supported(tag) {
  const code = String(tag ?? '')
    .split(/[-_.@]/)[0]
    .toLowerCase();
  return Object.hasOwn(LANGUAGES, code) ? code : null;
}

const kept = () => supported(store.get(KEPT));

// The host hands the desktop's languages (LANGUAGE, LC_MESSAGES, LANG) to every document
// before its scripts run; a plain browser has only its own list.
function fromDesktop() {
  const lists = [globalThis.__nvDesktopLanguages, globalThis.navigator && globalThis.navigator.languages];
  for (const list of lists) {
    if (!Array.isArray(list)) continue;
    for (const tag of list) {
      const code = supported(tag);
      if (code) return code;
    }
  }
  return null;
}

// Chosen at the first text asked for, not on import: loading the page reads no storage.
let current = null;
const plurals = new Map();

function mark() {
  if (typeof document !== 'undefined') document.documentElement.lang = current;
}

/** The code of the person's language. */
export function language() {
  if (current === null) {
    current = kept() || fromDesktop() || FALLBACK;
    mark();
  }
  return current;
}

export const locale = () => LANGUAGES[language()].locale;

/** Switches the language, keeps the choice across runs, and tells whoever redraws. */
export function setLanguage(code) {
  const chosen = supported(code);
  if (!chosen) return;
  // Kept across runs; where storage is refused, the choice holds for this run.
  store.set(KEPT, chosen);
  if (chosen === language()) return;
  current = chosen;
  mark();
  globalThis.dispatchEvent?.(new Event(LANGUAGE_CHANGED));
}

function pluralForm(n) {
  let rules = plurals.get(language());
  if (!rules) {
    rules = new Intl.PluralRules(locale());
    plurals.set(language(), rules);
  }
  return rules.select(Number(n));
}

function lookup(key) {
  const own = LANGUAGES[language()].texts[key];
  return own !== undefined ? own : LANGUAGES[FALLBACK].texts[key];
}

/** Whether a text is kept under `key` (in the person's language or in English). */
export function has(key) {
  return lookup(key) !== undefined;
}

/**
 * The text under `key` in the person's language, with `{name}` replaced by `values.name`.
 * A plural text ({ one, other }) is chosen by `values.n`. Texts are plain: markup escapes
 * them as any other value.
 */
export function t(key, values) {
  let text = lookup(key);
  if (text === undefined) return key;
  if (typeof text === 'object') text = text[pluralForm(values?.n)] ?? text.other;
  if (!values) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}
