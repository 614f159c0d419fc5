// The app in Kiswahili: the sign-in switch (kept across runs, drawn again in place), and
// the demo's admin, approvals, customer and ticket screens with none of the catalogue's
// English left on screen, Kenyan formats, and nothing wider than a 360 px window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startSession, stored, tryDemo } from './app-helpers.mjs';
import en from '../../web/lang/en.js';
import sw from '../../web/lang/sw.js';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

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
 * Every text a person reads or hears on the page: text nodes, and the labels and
 * placeholders. The tab bar is the page frame's, which follows in a later change.
 */
function visibleTexts(page) {
  return page.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || el.closest('script, style, [hidden], nav.tabs')) continue;
      const text = n.textContent.replace(/\s+/g, ' ').trim();
      if (text) out.push(text);
    }
    for (const el of document.querySelectorAll('[aria-label], [placeholder], [title], [alt]')) {
      if (el.closest('nav.tabs')) continue;
      for (const a of ['aria-label', 'placeholder', 'title', 'alt']) {
        const v = el.getAttribute(a);
        if (v) out.push(v.trim());
      }
    }
    return out;
  });
}

/** The catalogue's English found on the screen: none, in Kiswahili. */
async function englishLeft(page) {
  const texts = await visibleTexts(page);
  const parts = texts.flatMap((text) => [text, ...text.split(' · ').map((part) => part.trim())]);
  return [...new Set(parts)].flatMap((text) =>
    ENGLISH.filter(({ pattern }) => pattern.test(text)).map(({ key }) => `${key}: ${text}`),
  );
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

async function assertNarrow(page, where) {
  const fit = await fitsNarrow(page);
  assert.ok(fit.scroll <= 360, `${where}: the page scrolls sideways (${fit.scroll} px)`);
  assert.deepEqual(fit.wide, [], `${where}: wider than the window`);
}

const SW_MONTHS = Array.from({ length: 12 }, (_, m) =>
  new Date(Date.UTC(2026, m, 15)).toLocaleDateString('sw-KE', { month: 'short', timeZone: 'UTC' }),
);

test('the sign-in screen switches language in place, keeps what was typed, and remembers the choice', async () => {
  const { context, page, errors } = await openApp(session, { storage: { 'nvt.lang': 'sw' } });
  await page.waitForSelector('#lf');
  assert.equal(await page.getAttribute('html', 'lang'), 'sw');
  assert.equal(await page.textContent('#lf button[type="submit"]'), 'Ingia');
  assert.equal(await page.getAttribute('[data-lang="sw"]', 'aria-pressed'), 'true');
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'sign-in');

  await page.fill('input[name="tenant"]', 'QOPNET');
  await page.click('[data-lang="en"]');
  await page.waitForFunction(() => document.querySelector('#lf button[type="submit"]').textContent === 'Sign in');
  assert.equal(await page.inputValue('input[name="tenant"]'), 'QOPNET', 'typed text survives the switch');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await stored(page, 'nvt.lang'), 'en');

  await page.reload();
  await page.waitForSelector('#lf');
  assert.equal(await page.textContent('#lf button[type="submit"]'), 'Sign in', 'the choice outlasts a restart');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the language the browser or desktop prefers is the first choice, until one is made', async () => {
  const cases = [
    [['sw-KE', 'en'], 'Ingia'],
    [['fr-FR', 'sw'], 'Ingia'],
    [['fr-FR'], 'Sign in'],
  ];
  for (const [languages, signIn] of cases) {
    const init = `Object.defineProperty(window, '__nvDesktopLanguages', { value: ${JSON.stringify(languages)} });`;
    const { context, page } = await openApp(session, { init });
    await page.waitForSelector('#lf');
    assert.equal(await page.textContent('#lf button[type="submit"]'), signIn, languages.join());
    await context.close();
  }
});

test('the admin demo in Kiswahili: the overview and the approvals, Kenyan numbers, at 360 px', async () => {
  const { context, page, errors } = await openApp(session, { storage: { 'nvt.lang': 'sw' } });
  await tryDemo(page, 'admin');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
  await page.evaluate(() => {
    location.hash = '#/admin';
  });
  await page.waitForSelector('main .tiles');
  await page.waitForSelector('.big-num');
  const overview = await visibleTexts(page);
  for (const text of ['Leo', 'Zilizokusanywa leo', 'Wateja hai', 'Mtandao']) assert.ok(overview.includes(text), text);
  assert.equal(await page.textContent('.big-num'), 'KES ' + (148300).toLocaleString('sw-KE'));
  assert.ok(overview.includes((1284).toLocaleString('sw-KE')), 'counts in the Kenyan Kiswahili format');
  assert.ok(
    overview.some((text) => /\bONU \d+ (ina|zina) LOS$/.test(text)),
    'the LOS count reads in Kiswahili, one or many',
  );
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'admin');

  await page.setViewportSize({ width: 420, height: 860 });
  await page.click('a[href="#/approvals"]');
  await page.waitForSelector('[data-action="approve"]');
  assert.equal(await page.textContent('[data-action="approve"]'), 'Idhinisha');
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'approvals');

  await page.click('[data-action="reject"]');
  await page.waitForSelector('.sheet');
  assert.deepEqual(await englishLeft(page), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the support role's customer and ticket in Kiswahili, Kenyan dates, at 360 px", async () => {
  const { context, page, errors } = await openApp(session, { storage: { 'nvt.lang': 'sw' } });
  await tryDemo(page, 'support');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));

  await page.evaluate(() => {
    location.hash = '#/customer?id=s-1001';
  });
  await page.waitForSelector('main .tiles');
  const customer = await visibleTexts(page);
  for (const text of ['Akaunti', 'Muunganisho', 'Hai', 'Nje ya mtandao', 'Historia']) {
    assert.ok(customer.includes(text), text);
  }
  const paid = customer.find((text) => text.startsWith('Amelipia hadi '));
  const month = /^Amelipia hadi \d{1,2} (\S+) · Mirema Drive$/.exec(paid ?? '');
  assert.ok(month && SW_MONTHS.includes(month[1]), `a Kiswahili date: ${paid}`);
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'customer');

  await page.setViewportSize({ width: 420, height: 860 });
  await page.click('#newt');
  await page.waitForSelector('.sheet');
  assert.deepEqual(await englishLeft(page), []);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.sheet'));

  await page.evaluate(() => {
    location.hash = '#/ticket?id=t1';
  });
  await page.waitForSelector('#cf');
  const ticket = await visibleTexts(page);
  for (const text of ['Maelezo', 'Ongeza']) assert.ok(ticket.includes(text), text);
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'ticket');
  assert.deepEqual(errors, []);
  await context.close();
});
