// The page runs under the host's own content security policy in these tests, and a
// violation anywhere fails the test that met it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession } from './browser.mjs';
import { entryPolicy } from '../../tools/content-policy.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

test('the entry document carries the app policy, and an inline script is refused and reported', async () => {
  const context = await session.browser.newContext();
  const page = await context.newPage();
  const response = await page.goto(session.url + '#/login');
  assert.equal(response.headers()['content-security-policy'], entryPolicy());
  await page.waitForSelector('#lf');
  const ran = await page.evaluate(async () => {
    const s = document.createElement('script');
    s.textContent = 'window.__ran = true';
    document.body.append(s);
    await new Promise((r) => setTimeout(r, 100));
    return window.__ran === true;
  });
  assert.equal(ran, false);
  await assert.rejects(context.close(), /script-src.*refused inline/);
});
