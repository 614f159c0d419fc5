// What the Kiswahili walks check on every screen: no English text from the catalogue
// left on screen, and nothing wider than a 360 px window.
import assert from 'node:assert/strict';
import en from '../../web/lang/en.js';
import sw from '../../web/lang/sw.js';

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The English texts that read differently in Kiswahili, as patterns: a value may stand for
// any placeholder. A text must be the whole of a text on screen, or of one of its parts
// between " · ", so that a service's own words ("No internet since morning") never count.
// The words for service codes are left out: the service sends its own labels in the same
// words ("Match payment"), and what it sends is shown as sent.
const ENGLISH = Object.entries(en)
  .filter(([key]) => !key.startsWith('code.'))
  .flatMap(([key, value]) => {
    const pairs =
      typeof value === 'object' ? Object.entries(value).map(([f, v]) => [v, sw[key][f]]) : [[value, sw[key]]];
    return pairs.filter(([mine, theirs]) => mine !== theirs).map(([mine]) => [key, mine]);
  })
  .filter(([, text]) => /[A-Za-z]{2,}/.test(text.replace(/\{\w+\}/g, '')))
  .map(([key, text]) => {
    const source = text
      .replace(/^[\s·,]+/, '')
      .trim()
      .split(/\{\w+\}/)
      .map(escape)
      .join('.+?');
    return { key, pattern: new RegExp(`^${source}$`) };
  });

/**
 * Every text a person reads or hears inside `root` (the whole page by default): text
 * nodes, and the labels and placeholders. Runs in the page: it uses nothing from outside.
 */
export function textsOnScreen(root = document.body) {
  const out = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || el.closest('script, style, [hidden]')) continue;
    const text = n.textContent.replace(/\s+/g, ' ').trim();
    if (text) out.push(text);
  }
  for (const el of root.querySelectorAll('[aria-label], [placeholder], [title], [alt]')) {
    for (const a of ['aria-label', 'placeholder', 'title', 'alt']) {
      const v = el.getAttribute(a);
      if (v) out.push(v.trim());
    }
  }
  return out;
}

export const visibleTexts = (page) => page.evaluate(textsOnScreen);

/** The catalogue's English among `texts`, each whole or in its parts between " · ". */
export function englishAmong(texts) {
  const parts = texts.flatMap((text) => [text, ...text.split(' · ').map((part) => part.trim())]);
  return [...new Set(parts)].flatMap((text) =>
    ENGLISH.filter(({ pattern }) => pattern.test(text)).map(({ key }) => `${key}: ${text}`),
  );
}

/** The catalogue's English found on the screen: none, in Kiswahili. */
export async function englishLeft(page) {
  return englishAmong(await visibleTexts(page));
}

async function fitsNarrow(page) {
  await page.setViewportSize({ width: 360, height: 780 });
  return page.evaluate(() => {
    const wide = [...document.querySelectorAll('#app *')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && (r.right > innerWidth + 0.5 || r.left < -0.5);
    });
    return {
      scroll: document.documentElement.scrollWidth,
      wide: wide.slice(0, 5).map((el) => el.outerHTML.slice(0, 80)),
    };
  });
}

export async function assertNarrow(page, where) {
  const fit = await fitsNarrow(page);
  assert.ok(fit.scroll <= 360, `${where}: the page scrolls sideways (${fit.scroll} px)`);
  assert.deepEqual(fit.wide, [], `${where}: wider than the window`);
}

export const SW_MONTHS = Array.from({ length: 12 }, (_, m) =>
  new Date(Date.UTC(2026, m, 15)).toLocaleDateString('sw-KE', { month: 'short', timeZone: 'UTC' }),
);

/** The catalogue's English found inside the elements `selector` picks (a sheet over a screen). */
export async function englishLeftIn(page, selector) {
  const roots = `document.querySelectorAll(${JSON.stringify(selector)})`;
  return englishAmong(await page.evaluate(`[...${roots}].flatMap((root) => (${textsOnScreen})(root))`));
}
