// The app in Kiswahili: the sign-in switch (kept across runs, drawn again in place), and
// the demo's admin, approvals, customer and ticket screens with none of the catalogue's
// English left on screen, Kenyan formats, and nothing wider than a 360 px window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startSession, stored, tryDemo } from './app-helpers.mjs';
import { SW_MONTHS, assertNarrow, englishLeft, visibleTexts } from './lang-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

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
