// The first screen waits only for its own code: the watcher and its rules, which no first
// screen draws with, are fetched after it is up, and are then fetched and run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openApp, acmeService, acmeSession } from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

for (const [start, storage, shown] of [
  ['signed out, the sign-in form', null, '#lf button[type="submit"]'],
  ['signed in, the Jobs screen', { 'nvt.session': acmeSession() }, 'nav.tabs a[aria-current="page"]'],
]) {
  test(`${start} is drawn while the watcher's code is held back`, async () => {
    let release;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    const asked = [];
    const { context, page, errors } = await openApp(session, {
      storage,
      service: acmeService(),
      setup: (p) =>
        p.route('**/lib/watcher.js', async (route) => {
          asked.push(route.request().url());
          await held;
          await route.continue();
        }),
    });
    try {
      await page.waitForSelector(shown, { timeout: 15000 });
      // Held: the screen above was drawn without it.
      assert.equal(
        await page.evaluate(() => performance.getEntriesByName(new URL('lib/watcher.js', location.href).href).length),
        0,
      );
      release();
      await page.waitForFunction(
        () => performance.getEntriesByName(new URL('lib/watcher.js', location.href).href).length > 0,
      );
      assert.equal(asked.length, 1, 'the watcher is asked for once, after the first screen');
      assert.equal(await page.evaluate(async () => typeof (await import('./lib/watcher.js')).isWatching()), 'boolean');
      assert.deepEqual(errors, []);
    } finally {
      release();
      await context.close();
    }
  });
}
