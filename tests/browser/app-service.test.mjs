// The real (non-demo) road end to end: page → development server → a stand-in service
// on loopback that issues, checks, expires and renews bearer tokens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startFakeService } from '../../tools/fake-service.mjs';
import { startSession, openApp, stored, toastText, DAY } from './app-helpers.mjs';

let fake;
let session;
before(async () => {
  fake = await startFakeService({ port: 0 });
  session = await startSession({ service: fake.origin });
});
after(async () => {
  await session?.close();
  await fake?.close();
});

/** The bearer tokens the page sent, in order. */
function watchTokens(page) {
  const seen = [];
  page.on('request', (r) => {
    const auth = r.headers().authorization;
    if (r.url().includes('/api/api/') && auth)
      seen.push([new URL(r.url()).pathname.slice(4), auth.slice('Bearer '.length)]);
  });
  return seen;
}

async function signIn(page, email, password) {
  await page.fill('input[name="tenant"]', 'acme');
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="password"]', password);
  await page.click('#lf button[type="submit"]');
}

test('sign-in, the issued token on every call, and a 401 when it expires', async () => {
  const { context, page, errors } = await openApp(session);
  const tokens = watchTokens(page);

  await signIn(page, 'tech@acme.test', 'not-it');
  await page.waitForSelector('#lf-msg');
  assert.equal(await page.$eval('#lf-msg', (e) => e.textContent), 'Wrong email or password.');
  assert.equal((await toastText(page)).text, 'Wrong email or password.');
  assert.equal(await page.inputValue('input[name="email"]'), 'tech@acme.test');
  assert.equal(await stored(page, 'nvt.session'), null);

  await signIn(page, 'tech@acme.test', 'vexa');
  await page.waitForSelector('.dark-head');
  const me = await stored(page, 'nvt.session');
  assert.equal(me.tenant, 'ACME');
  assert.equal(me.company, 'Acme Fibre');
  assert.ok(fake.tokens.has(me.token), 'the stored token is one the service issued');
  // Jobs first; then, after it has drawn, the listed jobs' tickets are kept for offline reading.
  assert.deepEqual(tokens[0], ['/api/tickets/technician-dashboard', me.token]);
  assert.ok(
    tokens.every(([, token]) => token === me.token),
    'every call carries the issued token',
  );
  assert.equal(await page.$eval('.dark-head .kv small', (e) => e.textContent), 'Acme Fibre');
  assert.deepEqual(await page.$$eval('.card.list a.row', (as) => as.map((a) => a.getAttribute('href'))), [
    '#/ticket?id=t1',
    '#/ticket?id=t2',
  ]);

  fake.expireAll();
  await page.evaluate(async () => (await import('/app.js')).render());
  await page.waitForSelector('#lf');
  assert.deepEqual(await toastText(page), { text: 'Please sign in again.', cls: 'toast show' });
  assert.equal(await stored(page, 'nvt.session'), null);
  assert.deepEqual(await stored(page, 'nvt.last'), { tenant: 'ACME', email: 'tech@acme.test' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('start-up renews a token near its end, and an expired one leads to sign-in', async () => {
  const { context, page } = await openApp(session);
  const tokens = watchTokens(page);
  await signIn(page, 'support@acme.test', 'vexa');
  await page.waitForSelector('.dark-head');
  const first = await stored(page, 'nvt.session');

  // One day left: the next start swaps the token for a new one and keeps it.
  await page.evaluate((d) => {
    const me = JSON.parse(localStorage.getItem('nvt.session'));
    me.expiresAt = Date.now() + d;
    localStorage.setItem('nvt.session', JSON.stringify(me));
  }, DAY);
  await page.reload();
  await page.waitForSelector('.dark-head');
  const renewed = await stored(page, 'nvt.session');
  assert.notEqual(renewed.token, first.token);
  assert.ok(fake.tokens.has(renewed.token));
  assert.ok(renewed.expiresAt > Date.now() + 6 * DAY);
  const refresh = tokens.find(([path]) => path === '/api/auth/refresh');
  assert.equal(refresh[1], first.token, 'renewed with the old, still valid token');
  assert.deepEqual(tokens.filter(([path]) => path === '/api/tickets/technician-dashboard').at(-1), [
    '/api/tickets/technician-dashboard',
    renewed.token,
  ]);
  assert.deepEqual(await page.$$eval('nav.tabs a', (as) => as.map((a) => a.getAttribute('href'))), [
    '#/jobs',
    '#/tickets',
    '#/customers',
  ]);

  // Expired at the service: start-up's refresh is refused and the person signs in again, quietly.
  fake.expireAll();
  await page.evaluate(() => {
    const me = JSON.parse(localStorage.getItem('nvt.session'));
    me.expiresAt = Date.now() - 1000;
    localStorage.setItem('nvt.session', JSON.stringify(me));
  });
  await page.reload();
  await page.waitForSelector('#lf');
  assert.equal(await page.$eval('#toast', (t) => t.textContent), '');
  assert.equal(await stored(page, 'nvt.session'), null);
  assert.equal(await page.inputValue('input[name="email"]'), 'support@acme.test');
  await context.close();
});

test('an unreachable service reads as a connection problem', async () => {
  // A port that was free a moment ago and now has nobody listening.
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port: p } = probe.address();
      probe.close(() => resolve(p));
    });
  });
  const lonely = await startSession({ service: `http://127.0.0.1:${port}` });
  try {
    const { page } = await openApp(lonely);
    await signIn(page, 'tech@acme.test', 'vexa');
    await page.waitForSelector('#toast.show');
    assert.deepEqual(await toastText(page), {
      text: "Can't reach Norvane. Check your connection.",
      cls: 'toast show bad',
    });
  } finally {
    await lonely.close();
  }
});
