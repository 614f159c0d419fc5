// Start-up: a stored session survives a reload, a token near its end is renewed, the
// permission codes are reloaded, and failures drop or keep the session as they should.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession,
  openApp,
  acmeService,
  acmeSession,
  gate,
  stored,
  tabIds,
  tryDemo,
  drawn,
  DAY,
} from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const LIVE = ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT', 'CRM:LEADS:VIEW'];
const find = (calls, path) => calls.filter((c) => c.path === path);

test('a demo session survives a reload and takes the live permission codes', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'tech');
  await page.waitForSelector('.dark-head');
  assert.deepEqual(await tabIds(page), ['jobs', 'customers']);
  const first = await stored(page, 'nvt.session');
  await page.reload();
  await page.waitForSelector('.dark-head');
  assert.equal(await page.$('#lf'), null);
  const again = await stored(page, 'nvt.session');
  assert.equal(again.token, first.token, 'a week left: no refresh');
  assert.equal(again.expiresAt, first.expiresAt);
  // The demo forgets its role on reload, so the live codes are the admin's.
  assert.deepEqual(await tabIds(page), ['jobs', 'tickets', 'customers', 'sales', 'admin']);
  assert.equal(again.perms.length, 24);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the token is renewed only when fewer than two days remain', async () => {
  const now = Date.now();
  const cases = [
    ['no lifetime', null, false],
    ['three days left', now + 3 * DAY, false],
    ['just over two days', now + 2 * DAY + 60000, false],
    ['just under two days', now + 2 * DAY - 60000, true],
    ['one day left', now + DAY, true],
    ['already past', now - 3600000, true],
  ];
  for (const [what, expiresAt, renews] of cases) {
    const service = acmeService({
      'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: LIVE } }),
    });
    const { context, page, calls } = await openApp(session, {
      storage: { 'nvt.session': acmeSession({ expiresAt }) },
      service,
    });
    const t0 = Date.now();
    await page.waitForSelector('.dark-head');
    const refresh = find(calls, '/api/auth/refresh');
    assert.equal(refresh.length, renews ? 1 : 0, what);
    const me = await stored(page, 'nvt.session');
    if (renews) {
      assert.equal(refresh[0].headers.authorization, 'Bearer tok-old', what);
      assert.equal(refresh[0].headers['x-tenant-code'], 'ACME', what);
      assert.equal(me.token, 'tok-new', what);
      assert.ok(me.expiresAt >= t0 + 7 * DAY - 5000 && me.expiresAt <= Date.now() + 7 * DAY, what);
    } else {
      assert.equal(me.token, 'tok-old', what);
      assert.equal(me.expiresAt, expiresAt, what);
    }
    const perms = find(calls, '/api/auth/permissions');
    assert.equal(perms.length, 1);
    assert.equal(perms[0].headers.authorization, `Bearer ${renews ? 'tok-new' : 'tok-old'}`, what);
    assert.deepEqual(me.perms, LIVE, `${what}: live codes replace the stored ones`);
    assert.deepEqual(await tabIds(page), ['jobs', 'sales'], what);
    await context.close();
  }
});

test('a refresh without a lifetime keeps expiresAt; permissions without a list keep the stored codes', async () => {
  const expiresAt = Date.now() + DAY;
  const service = acmeService({
    'POST /api/auth/refresh': () => ({ body: { token: 'tok-2' } }),
    'GET /api/auth/permissions': () => ({ body: { authenticated: true } }),
  });
  const { context, page } = await openApp(session, { storage: { 'nvt.session': acmeSession({ expiresAt }) }, service });
  await page.waitForSelector('.dark-head');
  const me = await stored(page, 'nvt.session');
  assert.deepEqual([me.token, me.expiresAt, me.perms], ['tok-2', expiresAt, acmeSession().perms]);
  await context.close();
});

test('a 401 at start-up drops the session without a toast', async () => {
  const refused = () => ({ status: 401, body: { success: false, message: 'Expired' } });
  for (const [what, over, expiresAt] of [
    ['refresh', { 'POST /api/auth/refresh': refused }, Date.now() - 1000],
    ['permissions', { 'GET /api/auth/permissions': refused }, Date.now() + 5 * DAY],
    ['permissions after a refresh', { 'GET /api/auth/permissions': refused }, Date.now() + DAY],
  ]) {
    const { context, page, calls } = await openApp(session, {
      hash: '#/jobs',
      storage: { 'nvt.session': acmeSession({ expiresAt }) },
      service: acmeService(over),
    });
    await page.waitForSelector('#lf');
    assert.equal(await stored(page, 'nvt.session'), null, what);
    assert.equal(await page.$eval('#toast', (t) => t.textContent), '', `${what}: no toast`);
    assert.equal(find(calls, '/api/tickets/technician-dashboard').length, 0, what);
    await context.close();
  }
});

test('offline at start-up keeps the stored session and its codes', async () => {
  for (const [what, over, expiresAt] of [
    ['permissions unreachable', { 'GET /api/auth/permissions': () => 'abort' }, Date.now() + 5 * DAY],
    ['refresh unreachable', { 'POST /api/auth/refresh': () => 'abort' }, Date.now() + DAY],
    ['service error', { 'GET /api/auth/permissions': () => ({ status: 502, body: '' }) }, Date.now() + 5 * DAY],
  ]) {
    const me = acmeSession({ expiresAt });
    const { context, page, calls } = await openApp(session, {
      storage: { 'nvt.session': me },
      service: acmeService(over),
    });
    await page.waitForSelector('.dark-head');
    assert.deepEqual(await stored(page, 'nvt.session'), me, what);
    assert.deepEqual(await tabIds(page), ['jobs', 'customers'], what);
    assert.equal(find(calls, '/api/tickets/technician-dashboard')[0].headers.authorization, 'Bearer tok-old', what);
    await context.close();
  }
});

test('a renewed token without a permissions answer is used but not stored', async () => {
  const expiresAt = Date.now() + DAY;
  const service = acmeService({ 'GET /api/auth/permissions': () => ({ status: 500, body: { success: false } }) });
  const { context, page, calls } = await openApp(session, {
    storage: { 'nvt.session': acmeSession({ expiresAt }) },
    service,
  });
  await page.waitForSelector('.dark-head');
  assert.equal(find(calls, '/api/tickets/technician-dashboard')[0].headers.authorization, 'Bearer tok-new');
  const me = await stored(page, 'nvt.session');
  assert.deepEqual([me.token, me.expiresAt], ['tok-old', expiresAt]);
  // The next start renews again with the stored token.
  await page.reload();
  await page.waitForSelector('.dark-head');
  const refresh = find(calls, '/api/auth/refresh');
  assert.equal(refresh.length, 2);
  assert.equal(refresh[1].headers.authorization, 'Bearer tok-old');
  await context.close();
});

test('the loading spinner stays until start-up has its answers', async () => {
  const held = gate();
  const service = acmeService({
    'GET /api/auth/permissions': async () => {
      await held.promise;
      return { body: { permissions: LIVE } };
    },
  });
  const { context, page, calls } = await openApp(session, { storage: { 'nvt.session': acmeSession() }, service });
  while (!find(calls, '/api/auth/permissions').length) await page.waitForTimeout(20);
  assert.ok(await page.$('#app > .loading > .spin'));
  held.open();
  await page.waitForSelector('.dark-head');
  assert.equal(await page.$('#app > .loading'), null);
  await context.close();
});

test('a sign-out leaves nothing of the person: the next one finds no search, no filter, no place', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'support');
  await page.waitForSelector('.dark-head');
  await page.evaluate(() => {
    location.hash = '#/customers';
  });
  await page.fill('input[name="q"]', 'Joy');
  await page.press('input[name="q"]', 'Enter');
  await page.waitForSelector('#res .row');
  await page.evaluate(() => {
    location.hash = '#/tickets';
  });
  await page.click('.filters [data-f="all"]');
  await page.waitForSelector('.filters [data-f="all"][aria-pressed="true"]');
  await page.evaluate(() => sessionStorage.setItem('nvt.cov', JSON.stringify({ lat: -1.2, lon: 36.8 })));

  await page.evaluate(() => {
    location.hash = '#/jobs';
  });
  await page.click('.dark-head #so');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('#lf');
  assert.equal(await page.evaluate(async () => (await import('/lib/session.js')).me), null);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('nvt.cov')), null);

  await tryDemo(page, 'admin');
  await page.waitForSelector('.dark-head');
  await page.evaluate(() => {
    location.hash = '#/customers';
  });
  await page.waitForSelector('input[name="q"]');
  assert.equal(await page.inputValue('input[name="q"]'), '', 'the search is not shown to the next person');
  assert.equal(await page.$('#res .row'), null);
  await page.evaluate(() => {
    location.hash = '#/tickets';
  });
  await page.waitForSelector('.filters [data-f="open"][aria-pressed="true"]');
  assert.deepEqual(errors, []);
  await context.close();
});

test('every tab opens on a screen with a sign-out button; sales signs out from Customers and support finds it clean', async () => {
  const { context, page, errors } = await openApp(session);
  for (const [role, tabs] of [
    ['admin', ['jobs', 'tickets', 'customers', 'sales', 'admin']],
    ['sales', ['customers', 'sales']],
  ]) {
    await page.waitForSelector('#lf');
    await tryDemo(page, role);
    await page.waitForSelector('nav.tabs');
    for (const tab of tabs) {
      await page.click(`nav.tabs a[href="#/${tab}"]`);
      await page.waitForSelector(`nav.tabs a.on[href="#/${tab}"]`);
      await page.waitForSelector('#so');
      assert.equal(await page.$$eval('#so', (b) => b.length), 1, `${role} ${tab}`);
      assert.equal(await page.getAttribute('#so', 'aria-label'), 'Sign out', `${role} ${tab}`);
    }
    if (role === 'admin') {
      await page.click('#so');
      await page.click('.sheet button[type="submit"]');
    }
  }
  // The sales person searches, then leaves from the Customers screen.
  await page.click('nav.tabs a[href="#/customers"]');
  await page.fill('input[name="q"]', 'Joy');
  await page.press('input[name="q"]', 'Enter');
  await page.waitForSelector('#res .row');
  await drawn(page, '#so');
  await page.click('#so');
  assert.equal(await page.$eval('.sheet h2', (e) => e.textContent), 'Sign out?');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('#lf');
  assert.equal(await page.evaluate(async () => (await import('/lib/session.js')).me), null);

  await tryDemo(page, 'support');
  await page.waitForSelector('.dark-head');
  await page.click('nav.tabs a[href="#/customers"]');
  await page.waitForSelector('input[name="q"]');
  assert.equal(await page.inputValue('input[name="q"]'), '');
  assert.equal(await page.$('#res .row'), null);
  assert.deepEqual(errors, []);
  await context.close();
});
