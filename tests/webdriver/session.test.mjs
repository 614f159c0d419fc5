// Sign-in through the relay to the stand-in service, the headers that reach it, a
// refused token, and a session kept across restarts of the executable (its record in
// the web view's storage, its token in the keyring of the run's desktop session).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRun } from './harness.mjs';

const DAY = 86400000;
let run;
before(async () => {
  run = await startRun();
});
after(async () => {
  await run?.close();
});

const stored = (app, key) => app.run(`return JSON.parse(localStorage.getItem(${JSON.stringify(key)}));`);
const toast = (app) => app.until("document.querySelector('#toast.show')?.textContent", 'a toast');
const since = (mark) =>
  run.requests.slice(mark).map((r) => ({
    method: r.method,
    path: r.path,
    auth: r.headers.authorization,
    tenant: r.headers['x-tenant-code'],
  }));
const bearer = (token) => `Bearer ${token}`;
// A signed-in start's connection opened ahead by the host, before the page asks anything.
const AHEAD = { method: 'HEAD', path: '/', auth: undefined, tenant: undefined };
/** What the page asked since `mark`, after the host's connection ahead, which must come first. */
const askedAfterConnectingAhead = (mark) => {
  const [ahead, ...asked] = since(mark);
  assert.deepEqual(ahead, AHEAD, 'a signed-in start connects to the service ahead of the page');
  return asked;
};
/** The token the service handed out in its last sign-in or renewal answer. */
const issued = () => [...run.service.tokens.keys()].at(-1);

async function signIn(app, email, password = 'vexa') {
  await app.until("document.querySelector('#lf')", 'the sign-in form');
  await app.type('#lf input[name="tenant"]', ' acme ');
  await app.type('#lf input[name="email"]', email);
  await app.type('#lf input[name="password"]', password);
  await app.click('#lf button[type="submit"]');
}

async function setTimeLeft(app, ms) {
  await app.run(`const me = JSON.parse(localStorage.getItem('nvt.session'));
    me.expiresAt = Date.now() + ${ms}; localStorage.setItem('nvt.session', JSON.stringify(me));`);
}

test('signs in through the relay; token and company reach the service; a 401 signs out', async () => {
  const app = await run.launch();
  const mark = run.requests.length;
  await signIn(app, 'tech@acme.test');
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab');
  const token = issued();
  const me = await stored(app, 'nvt.session');
  assert.equal(me.tenant, 'ACME');
  assert.equal(me.company, 'Acme Fibre');
  assert.equal(me.token, undefined, "the token is kept in the keyring, not in the web view's storage");

  const seen = since(mark);
  assert.deepEqual(seen[0], { method: 'POST', path: '/api/auth/login', auth: undefined, tenant: 'ACME' });
  assert.ok(seen.length > 1, 'the first tab asked the service for its data');
  for (const r of seen.slice(1)) assert.deepEqual([r.auth, r.tenant], [bearer(token), 'ACME'], r.path);
  // The relay's own identity, whatever the web view would have sent.
  const login = run.requests[mark];
  assert.equal(login.headers['user-agent'], 'Norvane-Team/0.1.0');
  assert.equal(login.headers.origin, undefined);
  assert.deepEqual(JSON.parse(login.body.toString('utf8')), {
    tenantCode: 'ACME',
    email: 'tech@acme.test',
    password: 'vexa',
  });

  // The service stops accepting the token: the next call, a customer search, ends the session.
  run.service.expireAll();
  await app.click('nav.tabs a[href="#/customers"]');
  await app.until("document.querySelector('#sf input[name=q]')", 'the customer search');
  await app.type('#sf input[name="q"]', 'Kamau');
  assert.equal(await toast(app), 'Please sign in again.');
  await app.until("document.querySelector('#lf')", 'the sign-in form after the 401');
  assert.equal(await stored(app, 'nvt.session'), null);
  assert.deepEqual(await stored(app, 'nvt.last'), { tenant: 'ACME', email: 'tech@acme.test' });
  await run.quit(app);
});

test('a restart keeps the session; a token with fewer than two days left is renewed at start', async () => {
  let app = await run.launch();
  await signIn(app, 'support@acme.test');
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab');
  const first = issued();

  // Three days left: the next start keeps the token.
  await setTimeLeft(app, 3 * DAY);
  await run.quit(app);
  let mark = run.requests.length;
  app = await run.launch();
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab, without signing in');
  assert.equal(await app.run("return document.querySelector('#lf');"), null);
  assert.deepEqual(askedAfterConnectingAhead(mark)[0], {
    method: 'GET',
    path: '/api/auth/permissions',
    auth: bearer(first),
    tenant: 'ACME',
  });

  // One day left: renewed with the stored token before anything else, and the new one kept.
  await setTimeLeft(app, DAY);
  await run.quit(app);
  mark = run.requests.length;
  app = await run.launch();
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab after renewal');
  const renewed = issued();
  assert.notEqual(renewed, first);
  let seen = askedAfterConnectingAhead(mark);
  assert.deepEqual(seen[0], { method: 'POST', path: '/api/auth/refresh', auth: bearer(first), tenant: 'ACME' });
  assert.deepEqual(seen[1], { method: 'GET', path: '/api/auth/permissions', auth: bearer(renewed), tenant: 'ACME' });
  assert.ok(
    (await stored(app, 'nvt.session')).expiresAt - Date.now() > 6 * DAY,
    "the new token lasts the service's week",
  );

  // The next start goes on with the renewed token.
  await run.quit(app);
  mark = run.requests.length;
  app = await run.launch();
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab with the renewed token');
  seen = askedAfterConnectingAhead(mark);
  assert.deepEqual(seen[0], { method: 'GET', path: '/api/auth/permissions', auth: bearer(renewed), tenant: 'ACME' });
  await run.quit(app);
});
