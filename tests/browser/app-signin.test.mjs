// Sign-in: the demo in every role, refusals, company-code normalisation, the account
// without features, focus, and sign-out keeping the remembered company and e-mail.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession,
  openApp,
  acmeService,
  stored,
  tabIds,
  currentTab,
  toastText,
  standInScreens,
  tryDemo,
  DAY,
  drawn,
} from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

test('the demo in each role lands on its first tab with its tabs', async () => {
  const cases = [
    ['admin', ['jobs', 'tickets', 'customers', 'sales', 'admin']],
    ['tech', ['jobs', 'customers']],
    ['support', ['jobs', 'tickets', 'customers']],
    ['sales', ['customers', 'sales']],
  ];
  for (const [role, tabs] of cases) {
    const { context, page, errors } = await openApp(session);
    await (role === 'admin' ? drawn(page, '#lf') : page.waitForSelector('#lf'));
    await standInScreens(page);
    await tryDemo(page, role);
    await page.waitForSelector('nav.tabs');
    assert.deepEqual(await tabIds(page), tabs, role);
    assert.equal(await currentTab(page), tabs[0], role);
    assert.equal(await page.evaluate(() => location.hash), '#/');
    const me = await stored(page, 'nvt.session');
    assert.equal(me.tenant, 'DEMO');
    assert.equal(me.email, `${role}@sample-fibre.demo`);
    assert.deepEqual(await stored(page, 'nvt.last'), { tenant: 'DEMO', email: `${role}@sample-fibre.demo` });
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('the demo role sheet opens on admin and cancelling it only fills in DEMO', async () => {
  const { context, page } = await openApp(session);
  await page.fill('input[name="email"]', 'me@acme.test');
  const cancels = {
    Escape: () => page.keyboard.press('Escape'),
    backdrop: () => page.mouse.click(5, 5),
    Cancel: () => page.click('.sheet [data-r="0"]'),
  };
  for (const [how, cancel] of Object.entries(cancels)) {
    await page.fill('input[name="tenant"]', 'acme');
    await page.click('#demo');
    await (how === 'Escape' ? drawn(page, '.sheet') : page.waitForSelector('.sheet'));
    assert.equal(await page.$eval('.sheet h2', (e) => e.textContent), 'Try the demo as…');
    assert.equal(await page.$eval('.sheet select', (e) => e.value), 'admin');
    assert.deepEqual(await page.$$eval('.sheet option', (os) => os.map((o) => o.textContent)), [
      'Admin (all tabs)',
      'Technician',
      'Support',
      'Sales',
    ]);
    assert.equal(await page.evaluate(() => document.activeElement.name), 'role', 'focus on the first control');
    await cancel();
    await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
    assert.equal(await page.inputValue('input[name="tenant"]'), 'DEMO', how);
    assert.equal(await page.inputValue('input[name="email"]'), 'me@acme.test', how);
    assert.equal(await page.inputValue('input[name="password"]'), '', how);
    assert.equal(await stored(page, 'nvt.session'), null);
  }
  await context.close();
});

test('a wrong password says so and keeps the company code and e-mail typed', async () => {
  const cases = [
    // the demo answers with its own words
    ['demo', 'tech@sample-fibre.demo', 'DEMO', /^Wrong email or password\./],
    // a service that gives no words gets the app's own
    ['acme', 'ann@acme.test', 'ACME', /^Wrong company code, e-mail or password\.$/],
  ];
  for (const [typedCode, email, code, message] of cases) {
    const { context, page, errors } = await openApp(session, {
      storage: { 'nvt.last': { tenant: 'QOPNET', email: 'ann@qopnet.test' } },
      service: acmeService({ 'POST /api/auth/login': () => ({ status: 401, body: '' }) }),
    });
    await page.fill('input[name="tenant"]', typedCode);
    await page.fill('input[name="email"]', email);
    await page.fill('input[name="password"]', 'wrong');
    await page.click('#lf button[type="submit"]');
    await page.waitForSelector('#lf-msg');
    assert.match(await page.$eval('#lf-msg', (e) => e.textContent), message, code);
    assert.equal(await page.$eval('#lf-msg', (e) => e.getAttribute('role')), 'alert');
    assert.match((await toastText(page)).text, message);
    assert.equal(await page.evaluate(() => location.hash), '', code);
    // what was typed stays, except the password, which has the focus for another try
    assert.equal(await page.inputValue('input[name="tenant"]'), typedCode);
    assert.equal(await page.inputValue('input[name="email"]'), email);
    assert.equal(await page.inputValue('input[name="password"]'), '');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'password');
    assert.equal(await page.getAttribute('input[name="password"]', 'aria-invalid'), 'true');
    assert.equal(await stored(page, 'nvt.session'), null);
    await drawn(page, '#lf');
    // the right password then signs in, and the message goes
    if (code === 'DEMO') {
      await page.fill('input[name="password"]', 'vexa');
      await standInScreens(page);
      await page.click('#lf button[type="submit"]');
      await page.waitForSelector('nav.tabs');
      assert.equal((await stored(page, 'nvt.session')).tenant, 'DEMO');
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('sign-in normalises the company code, stores the session and remembers code and e-mail', async () => {
  const answer = {
    token: 'tok-1',
    tokenType: 'Bearer',
    expiresIn: 7 * DAY,
    userId: 42,
    email: 'ann@acme.test',
    fullName: 'Ann Tech',
    tenantCode: 'ACME',
    companyName: 'Acme <Fibre>',
    permissions: ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT'],
    role: 'Tech',
    enabledModules: null,
  };
  const service = acmeService({ 'POST /api/auth/login': () => ({ body: answer }) });
  const { context, page, calls } = await openApp(session, { service });
  for (const typed of ['  https://acme.norvane.africa/dashboard  ']) {
    await page.fill('input[name="tenant"]', typed);
    await page.fill('input[name="email"]', '  ann@acme.test ');
    await page.fill('input[name="password"]', ' pa ss ');
    const t0 = Date.now();
    await page.click('#lf button[type="submit"]');
    await page.waitForSelector('.dark-head');
    const login = calls.find((c) => c.path === '/api/auth/login');
    assert.deepEqual(login.body, { tenantCode: 'ACME', email: 'ann@acme.test', password: ' pa ss ' });
    assert.equal(login.headers['x-tenant-code'], 'ACME');
    assert.equal(login.headers.authorization, undefined);
    const me = await stored(page, 'nvt.session');
    assert.deepEqual(Object.keys(me), [
      'token',
      'tenant',
      'company',
      'userId',
      'name',
      'email',
      'perms',
      'modules',
      'role',
      'expiresAt',
    ]);
    assert.ok(me.expiresAt >= t0 + 7 * DAY && me.expiresAt <= Date.now() + 7 * DAY);
    assert.deepEqual(
      { ...me, expiresAt: 0 },
      {
        token: 'tok-1',
        tenant: 'ACME',
        company: 'Acme <Fibre>',
        userId: 42,
        name: 'Ann Tech',
        email: 'ann@acme.test',
        perms: answer.permissions,
        modules: null,
        role: 'Tech',
        expiresAt: 0,
      },
    );
    assert.deepEqual(await stored(page, 'nvt.last'), { tenant: 'ACME', email: 'ann@acme.test' });
    const dash = calls.find((c) => c.path === '/api/tickets/technician-dashboard');
    assert.equal(dash.headers.authorization, 'Bearer tok-1');
    assert.equal(await page.$eval('.dark-head small', (e) => e.textContent), 'Acme <Fibre>');
  }

  // Sign-out asks first, sends nothing, and keeps the company code and e-mail.
  const before = calls.length;
  await page.click('#so');
  await page.waitForSelector('.sheet');
  assert.equal(await page.$eval('.sheet h2', (e) => e.textContent), 'Sign out?');
  assert.equal(await page.$('.sheet p'), null);
  await page.click('.sheet [data-r="0"]');
  assert.ok(await page.$('.dark-head'), 'cancelled: still signed in');
  await page.click('#so svg');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('#lf');
  assert.equal(calls.length, before, 'nothing sent on sign-out');
  assert.equal(await stored(page, 'nvt.session'), null);
  assert.deepEqual(await stored(page, 'nvt.last'), { tenant: 'ACME', email: 'ann@acme.test' });
  assert.equal(await page.inputValue('input[name="tenant"]'), 'ACME');
  assert.equal(await page.inputValue('input[name="email"]'), 'ann@acme.test');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'password');
  await context.close();
});

test('an answer without a lifetime or company fields falls back to the typed code', async () => {
  const service = acmeService({
    'POST /api/auth/login': () => ({
      body: { token: 't', userId: 'u', fullName: 'A', email: 'a@b.c', role: 'R', expiresIn: 0 },
    }),
  });
  const { context, page } = await openApp(session, { service });
  await page.fill('input[name="tenant"]', ' qopnet ');
  await page.fill('input[name="email"]', 'a@b.c');
  await page.fill('input[name="password"]', 'x');
  await page.click('#lf button[type="submit"]');
  // No permissions: the toast, then the screen for accounts without features.
  await drawn(page, '#so');
  assert.deepEqual(await toastText(page), {
    text: 'Your account has no app features turned on. Ask your admin.',
    cls: 'toast show bad',
  });
  assert.equal(await page.$eval('.bar h1', (e) => e.textContent), 'Rodorav Avav');
  assert.equal(await page.$('nav.tabs'), null);
  assert.equal(await page.$('.bar a'), null);
  assert.match(
    await page.$eval('.card p', (e) => e.textContent),
    /^Your Norvane account doesn't include any of the app's features yet/,
  );
  const me = await stored(page, 'nvt.session');
  assert.deepEqual([me.tenant, me.company, me.perms, me.modules, me.expiresAt], ['QOPNET', 'QOPNET', [], null, null]);
  await page.click('#so');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('#lf');
  assert.equal(await page.inputValue('input[name="tenant"]'), 'QOPNET');
  await context.close();
});

test('other sign-in failures toast their message and keep the form as typed', async () => {
  const cases = [
    [() => ({ status: 500, body: { success: false, message: 'Company not found.' } }), 'Company not found.'],
    [() => ({ status: 200, body: { success: false, message: 'Account locked.' } }), 'Account locked.'],
    [() => 'abort', "Can't reach Norvane. Check your connection."],
  ];
  for (const [login, message] of cases) {
    const { context, page } = await openApp(session, { service: acmeService({ 'POST /api/auth/login': login }) });
    await page.fill('input[name="tenant"]', 'acme');
    await page.fill('input[name="email"]', 'ann@acme.test');
    await page.fill('input[name="password"]', 'secret');
    await page.click('#lf button[type="submit"]');
    await page.waitForSelector('#toast.show');
    assert.deepEqual(await toastText(page), { text: message, cls: 'toast show bad' });
    assert.equal(await page.inputValue('input[name="tenant"]'), 'acme');
    assert.equal(await page.inputValue('input[name="password"]'), 'secret');
    const button = await page.$eval('#lf button[type="submit"]', (b) => ({
      text: b.textContent,
      disabled: b.disabled,
    }));
    assert.deepEqual(button, { text: 'Sign in', disabled: false });
    assert.equal(await stored(page, 'nvt.session'), null);
    await context.close();
  }
});

test('the sign-in button is busy while its request runs', async () => {
  let release;
  const held = new Promise((r) => {
    release = r;
  });
  const service = acmeService({
    'POST /api/auth/login': async () => {
      await held;
      return { status: 500, body: {} };
    },
  });
  const { context, page } = await openApp(session, { service });
  await page.fill('input[name="tenant"]', 'acme');
  await page.fill('input[name="email"]', 'ann@acme.test');
  await page.fill('input[name="password"]', 'secret');
  await page.click('#lf button[type="submit"]');
  await page.waitForSelector('#lf button[type="submit"] > span.spin[aria-hidden="true"]');
  assert.equal(await page.$eval('#lf button[type="submit"]', (b) => b.disabled), true);
  release();
  await page.waitForSelector('#toast.show');
  assert.equal(await toastText(page).then((t) => t.text), 'Something went wrong. Please try again.');
  await context.close();
});

test('focus goes to the password when an e-mail is remembered, else to the heading', async () => {
  const fresh = await openApp(session);
  await fresh.page.waitForSelector('#lf');
  assert.equal(await fresh.page.evaluate(() => document.activeElement.className), 'team-brand');
  assert.equal(await fresh.page.$eval('h1', (e) => e.getAttribute('tabindex')), '-1');
  assert.equal(await fresh.page.$('header'), null, 'no header bar on sign-in');
  assert.equal(await fresh.page.$('nav.tabs'), null);
  await fresh.context.close();

  const back = await openApp(session, { storage: { 'nvt.last': { tenant: 'ACME', email: 'ann@acme.test' } } });
  await back.page.waitForSelector('#lf');
  assert.equal(await back.page.evaluate(() => document.activeElement.name), 'password');
  await back.context.close();
});

test('the sign-in screen says whose unsent work waits here; what others left over 30 days ago is gone', async () => {
  const { context, page, errors } = await openApp(session);
  await page.waitForSelector('#lf');
  assert.equal(await page.locator('[data-waiting]').count(), 0);
  // Actions two people took on this computer and could not send: Ann's from yesterday,
  // Cy's from over a month ago; and a copy of Jobs Ann read nine days ago.
  await page.evaluate(async (day) => {
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open('nvt', 1);
      req.onupgradeneeded = () => {
        req.result.createObjectStore('outbox', { keyPath: 'seq', autoIncrement: true });
        req.result.createObjectStore('copies', { keyPath: 'key' });
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const entry = (userId, email, ago) => ({
      owner: JSON.stringify(['ACME', userId]),
      email,
      ticketId: 'T-1',
      kind: 'note',
      text: 'Gate locked',
      at: Date.now() - ago,
      state: 'waiting',
      step: 0,
      unsure: false,
      attempts: 0,
    });
    const tx = db.transaction(['outbox', 'copies'], 'readwrite');
    tx.objectStore('outbox').add(entry('u-ann', 'ann@acme.test', day));
    tx.objectStore('outbox').add(entry('u-cy', 'cy@acme.test', 31 * day));
    const owner = JSON.stringify(['ACME', 'u-ann']);
    tx.objectStore('copies').put({
      key: JSON.stringify([owner, 'jobs']),
      owner,
      what: 'jobs',
      at: Date.now() - 9 * day,
    });
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();
  }, DAY);

  await page.reload();
  await drawn(page, '[data-waiting]');
  assert.deepEqual(await page.$$eval('[data-waiting]', (ps) => ps.map((p) => p.textContent)), [
    'Unsent work is waiting for ann@acme.test. Sign in to send it.',
  ]);
  const left = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const req = indexedDB.open('nvt', 1);
        req.onsuccess = () => {
          const tx = req.result.transaction(['outbox', 'copies']);
          const outbox = tx.objectStore('outbox').getAll();
          const copies = tx.objectStore('copies').count();
          tx.oncomplete = () => resolve({ emails: outbox.result.map((e) => e.email), copies: copies.result });
        };
      }),
  );
  assert.deepEqual(left, { emails: ['ann@acme.test'], copies: 0 });
  assert.deepEqual(errors, []);
  await context.close();
});
