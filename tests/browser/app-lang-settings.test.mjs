// The settings sheet in Kiswahili, and its language switch: the same choice as on the
// sign-in screen, drawing the screen behind again in place with what was typed, opening
// the sheet again in the new language as it was left, and kept across a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, openSettings, settingsSwitches, startSession, stored, toastText, tryDemo } from './app-helpers.mjs';
import { assertNarrow, englishLeftIn, visibleTexts } from './lang-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

async function demo(page, role) {
  await tryDemo(page, role);
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
}

test('the settings sheet in Kiswahili: every switch, the language, and the saved note, at 360 px', async () => {
  const { context, page, errors } = await openApp(session, { storage: { 'nvt.lang': 'sw' } });
  await demo(page, 'admin');
  await page.waitForSelector('nav.tabs');
  await openSettings(page);
  assert.equal(await page.textContent('.sheet h2'), 'Mipangilio');
  const got = await settingsSwitches(page);
  assert.equal(got.length, 10);
  assert.deepEqual(got.slice(0, 2), [
    ['Arifa kwenye onyesho', 'off'],
    ['Arifa: Kazi mpya', 'on'],
  ]);
  assert.deepEqual(got[got.length - 1], ['Arifa: Port zisizo na mwanga', 'off']);
  const texts = await visibleTexts(page);
  for (const text of ['Lugha', 'Imewashwa', 'Imezimwa', 'Hifadhi']) assert.ok(texts.includes(text), text);
  assert.equal(await page.getAttribute('.sheet [data-lang="sw"]', 'aria-pressed'), 'true');
  // The page frame behind the sheet is drawn by other code and checked in its own walk.
  assert.deepEqual(await englishLeftIn(page, '.sheet'), []);
  await assertNarrow(page, 'settings');

  await page.selectOption('.sheet [name="notify.ticket-new"]', 'on');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('.sheet', { state: 'detached' });
  assert.equal((await toastText(page)).text, 'Mipangilio imehifadhiwa.');
  assert.equal((await stored(page, 'nvt.notify-settings'))['["DEMO","u-admin"]']['ticket-new'], true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('switching language in the settings sheet draws the screen again in place and is kept after a restart', async () => {
  const { context, page, errors } = await openApp(session, { storage: { 'nvt.lang': 'en' } });
  await demo(page, 'admin');
  await page.evaluate(() => {
    location.hash = '#/admin';
  });
  await page.waitForSelector('main .tiles');
  await page.waitForSelector('.big-num');
  assert.ok((await visibleTexts(page)).includes('Today'));
  // Marks the screen as drawn: a screen drawn again has lost the mark.
  await page.$eval('main', (m) => m.setAttribute('data-before', ''));
  await openSettings(page);
  assert.equal(await page.textContent('.sheet h2'), 'Settings');
  assert.equal(await page.getAttribute('.sheet [data-lang="en"]', 'aria-pressed'), 'true');
  // A change not saved yet stays through the switch.
  await page.selectOption('.sheet [name="notify.job-due"]', 'off');

  await page.click('.sheet [data-lang="sw"]');
  await page.waitForFunction(() => document.querySelector('.sheet h2')?.textContent === 'Mipangilio');
  assert.equal(await page.locator('.sheet').count(), 1, 'one sheet, opened again');
  assert.equal(await page.inputValue('.sheet [name="notify.job-due"]'), 'off');
  assert.equal(await page.getAttribute('.sheet [data-lang="sw"]', 'aria-pressed'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.lang), 'sw');
  assert.deepEqual(await englishLeftIn(page, '.sheet'), []);
  await page.waitForFunction(() => !document.querySelector('main[data-before]'));
  await page.waitForSelector('.big-num');
  assert.ok((await visibleTexts(page)).includes('Leo'), 'the screen behind reads in Kiswahili');
  assert.equal(await page.evaluate(() => location.hash), '#/admin', 'drawn in place, not navigated');
  assert.equal(await page.getAttribute('html', 'lang'), 'sw');
  assert.equal(await stored(page, 'nvt.lang'), 'sw');

  await page.keyboard.press('Escape');
  await page.waitForSelector('.sheet', { state: 'detached' });
  await page.reload();
  await page.waitForSelector('.big-num');
  assert.ok((await visibleTexts(page)).includes('Leo'), 'the choice outlasts a restart');
  await openSettings(page);
  assert.equal(await page.textContent('.sheet h2'), 'Mipangilio');
  assert.equal(await page.inputValue('.sheet [name="notify.job-due"]'), 'on', 'a switch closed unsaved is not kept');

  // And back: the same switch returns to English.
  await page.click('.sheet [data-lang="en"]');
  await page.waitForFunction(() => document.querySelector('.sheet h2')?.textContent === 'Settings');
  assert.equal(await stored(page, 'nvt.lang'), 'en');
  assert.deepEqual(errors, []);
  await context.close();
});
