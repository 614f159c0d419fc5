// The settings sheet from the header: a switch for each kind of desktop notice the
// person may hear of, own work on and office kinds off until turned on, kept per person.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession,
  openApp,
  openSettings,
  settingsSwitches,
  acmeService,
  acmeSession,
  stored,
  toastText,
  tryDemo,
} from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

test("a technician's own work is on by default; the choice is kept for that person only", async () => {
  const { context, page, errors } = await openApp(session, {
    storage: { 'nvt.session': acmeSession() },
    service: acmeService(),
  });
  await page.waitForSelector('nav.tabs');
  await openSettings(page);
  assert.deepEqual(await settingsSwitches(page), [
    ['Notify: New jobs', 'on'],
    ['Notify: Jobs due soon', 'on'],
    ['Notify: Payments', 'on'],
  ]);
  await page.selectOption('.sheet [name="notify.job-due"]', 'off');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('.sheet', { state: 'detached' });
  assert.equal((await toastText(page)).text, 'Settings saved.');
  assert.deepEqual(await stored(page, 'nvt.notify-settings'), {
    '["ACME","u1"]': { 'job-assigned': true, 'job-due': false, payment: true },
  });

  // After a restart the same person finds their choice; another person has their own.
  await page.reload();
  await page.waitForSelector('nav.tabs');
  await openSettings(page);
  assert.deepEqual(await settingsSwitches(page), [
    ['Notify: New jobs', 'on'],
    ['Notify: Jobs due soon', 'off'],
    ['Notify: Payments', 'on'],
  ]);
  await page.evaluate(async () => {
    const { holdSession, me } = await import('./lib/session.js');
    holdSession({ ...me, userId: 'u2' });
  });
  await page.keyboard.press('Escape');
  await openSettings(page);
  assert.deepEqual(await settingsSwitches(page), [
    ['Notify: New jobs', 'on'],
    ['Notify: Jobs due soon', 'on'],
    ['Notify: Payments', 'on'],
  ]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('in the demo an admin (who may see everything) has the office kinds off, and the demo itself off until opted in', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'admin');
  await page.waitForSelector('nav.tabs');
  await openSettings(page);
  assert.deepEqual(await settingsSwitches(page), [
    ['Notify in the demo', 'off'],
    ['Notify: New jobs', 'on'],
    ['Notify: Jobs due soon', 'on'],
    ['Notify: Follow-ups due', 'on'],
    ['Notify: Payments', 'on'],
    ['Notify: New tickets in the queue', 'off'],
    ['Notify: Overdue tickets', 'off'],
    ['Notify: Approvals waiting', 'off'],
    ['Notify: Monitoring errors', 'off'],
    ['Notify: Ports without light', 'off'],
  ]);
  // A plain browser has no desktop to tell: nothing is watched there, whatever the switches.
  assert.equal(await page.evaluate(async () => (await import('./lib/watcher.js')).isWatching()), false);
  await page.selectOption('.sheet [name="notify.demo"]', 'on');
  await page.selectOption('.sheet [name="notify.los-port"]', 'on');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('.sheet', { state: 'detached' });
  assert.equal(await page.evaluate(async () => (await import('./lib/watcher.js')).isWatching()), false);
  const kept = await stored(page, 'nvt.notify-settings');
  assert.equal(kept['["DEMO","u-admin"]'].demo, true);
  assert.equal(kept['["DEMO","u-admin"]']['los-port'], true);
  assert.deepEqual(errors, []);
  await context.close();
});
