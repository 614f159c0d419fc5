// The page inside the desktop host keeps its bearer token in the desktop's keyring
// through the host's secret commands, here a stand-in host bridge: never in local
// storage, in memory only (and saying so) when no keyring answers, and in the stored
// record as before in a host without those commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openApp, acmeService, acmeSession, gate, stored, drawn, DAY } from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const NOTICE = "This computer can't keep you signed in. You'll need to sign in again each time you open the app.";

/**
 * A stand-in for the host's keyring commands. `mode`: 'keyring' (an unlocked keyring),
 * 'none' (no Secret Service), 'refusing' (answers reads but refuses to store), or
 * 'missing' (a host without the commands). `hold` keeps one command's answer back.
 */
function fakeKeyring(mode = 'keyring', kept = {}) {
  const keyring = { kept: new Map(Object.entries(kept)), calls: [], hold: null };
  keyring.answer = async (command, args) => {
    keyring.calls.push(command);
    if (keyring.hold && keyring.hold.command === command) await keyring.hold.gate.promise;
    if (mode === 'missing') return { error: `command ${command} not found` };
    if (command === 'secret_read') {
      if (mode === 'none') return { value: { available: false, token: null } };
      return { value: { available: true, token: keyring.kept.get(args.company) ?? null } };
    }
    if (command === 'secret_store') {
      if (mode !== 'keyring') return { value: { stored: false } };
      keyring.kept.set(args.company, args.token);
      return { value: { stored: true } };
    }
    if (command === 'secret_delete') {
      keyring.kept.delete(args.company);
      return { value: { deleted: mode !== 'none' } };
    }
    // The host empties the web view's storage files; the page sees its storage emptied.
    if (command === 'storage_clear') return { value: { cleared: true }, clear: true };
    return { error: `command ${command} not found` };
  };
  return keyring;
}

// The host bridge as the page sees it: `api` goes to the stand-in service on the page's
// own origin, the secret commands to the test's keyring.
function hostBridge() {
  const bridge = {
    async runCommand(command, args) {
      if (command === 'api') {
        const init = { method: args.method, headers: args.headers };
        if (args.body != null) init.body = args.body;
        const res = await fetch('/api' + args.path, init);
        return { status: res.status, body: await res.text() };
      }
      const r = await window.hostKeyring(command, args);
      if ('error' in r) throw r.error;
      if (r.clear) localStorage.clear();
      return r.value;
    },
    async openLink() {},
  };
  Object.defineProperty(window, '__hostBridge', { value: Object.freeze(bridge) });
}

function openInHost(keyring, options = {}) {
  return openApp(session, {
    service: acmeService(),
    ...options,
    setup: async (page) => {
      await page.exposeFunction('hostKeyring', keyring.answer);
      await page.addInitScript(hostBridge);
    },
  });
}

async function signIn(page) {
  await page.waitForSelector('#lf');
  await page.fill('input[name="tenant"]', 'acme');
  await page.fill('input[name="email"]', 'ann@acme.test');
  await page.fill('input[name="password"]', 'pw');
  await page.click('#lf button[type="submit"]');
  await page.waitForSelector('.dark-head');
}

async function signOut(page) {
  await page.click('#so');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('#lf');
}

const login = (token) => ({
  'POST /api/auth/login': () => ({
    body: {
      token,
      tenantCode: 'ACME',
      companyName: 'Acme Fibre',
      userId: 'u1',
      fullName: 'Ann Tech',
      email: 'ann@acme.test',
      permissions: ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT'],
      expiresIn: 7 * DAY,
    },
  }),
});
const bearerOf = (calls, path) => calls.filter((c) => c.path === path).map((c) => c.headers.authorization);
const notices = (page) => page.$$eval('#nokeep', (ps) => ps.map((p) => p.textContent));

test('the token goes to the keyring, the stored record keeps the rest, and a restart is still signed in', async () => {
  const keyring = fakeKeyring();
  const { context, page, calls, errors } = await openInHost(keyring, { service: acmeService(login('tok-1')) });
  await drawn(page, '#lf');
  assert.deepEqual(await notices(page), []);
  await signIn(page);
  assert.deepEqual([...keyring.kept], [['ACME', 'tok-1']]);
  const me = await stored(page, 'nvt.session');
  assert.equal('token' in me, false);
  assert.deepEqual([me.tenant, me.name], ['ACME', 'Ann Tech']);
  assert.equal(JSON.stringify(await page.evaluate(() => ({ ...localStorage }))).includes('tok-1'), false);

  await page.reload();
  await page.waitForSelector('.dark-head');
  assert.deepEqual(bearerOf(calls, '/api/auth/permissions'), ['Bearer tok-1']);
  assert.equal('token' in (await stored(page, 'nvt.session')), false);

  await signOut(page);
  assert.deepEqual([...keyring.kept], []);
  assert.equal(await stored(page, 'nvt.session'), null);
  assert.deepEqual(await stored(page, 'nvt.last'), { tenant: 'ACME', email: 'ann@acme.test' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a refresh at start-up replaces the kept token only once the permissions are in', async () => {
  const cases = [
    [
      'permissions answered',
      () => ({ body: { authenticated: true, permissions: ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT'] } }),
      'tok-new',
    ],
    ['permissions failed', () => ({ status: 503, body: { success: false, message: 'Down.' } }), 'tok-old'],
  ];
  for (const [what, permissions, kept] of cases) {
    const keyring = fakeKeyring('keyring', { ACME: 'tok-old' });
    const { token: _, ...record } = acmeSession({ expiresAt: Date.now() + DAY });
    const service = acmeService({ 'GET /api/auth/permissions': permissions });
    const { context, page, calls } = await openInHost(keyring, { storage: { 'nvt.session': record }, service });
    await page.waitForSelector('.dark-head');
    assert.deepEqual(bearerOf(calls, '/api/auth/refresh'), ['Bearer tok-old'], what);
    assert.deepEqual(bearerOf(calls, '/api/auth/permissions'), ['Bearer tok-new'], what);
    assert.equal(keyring.kept.get('ACME'), kept, what);
    assert.equal('token' in (await stored(page, 'nvt.session')), false, what);
    await context.close();
  }
});

test('a token stored in the record by an older build is renewed into the keyring and its storage emptied', async () => {
  const keyring = fakeKeyring();
  const last = { tenant: 'ACME', email: 'ann@acme.test' };
  const { context, page, calls } = await openInHost(keyring, {
    storage: { 'nvt.session': acmeSession(), 'nvt.last': last },
  });
  await page.waitForSelector('.dark-head');
  // Swapped for a new one with the service, although days were left on it.
  assert.deepEqual(bearerOf(calls, '/api/auth/refresh'), ['Bearer tok-old']);
  assert.deepEqual(bearerOf(calls, '/api/auth/permissions'), ['Bearer tok-new']);
  assert.deepEqual([...keyring.kept], [['ACME', 'tok-new']]);
  // The storage was emptied before the record went back without a token.
  assert.equal(keyring.calls.filter((c) => c === 'storage_clear').length, 1);
  assert.ok(keyring.calls.indexOf('storage_clear') < keyring.calls.lastIndexOf('secret_store'));
  const me = await stored(page, 'nvt.session');
  assert.equal('token' in me, false);
  assert.equal(me.name, 'Ann Tech');
  assert.deepEqual(await stored(page, 'nvt.last'), last);
  await context.close();
});

test('a 401 while signed in, or at start-up, removes the kept token', async () => {
  const refused = () => ({ status: 401, body: { success: false, message: 'Unauthorized' } });
  const cases = [
    ['while signed in', { 'GET /api/tickets/technician-dashboard': refused }],
    ['at start-up', { 'GET /api/auth/permissions': refused }],
  ];
  for (const [what, over] of cases) {
    const keyring = fakeKeyring('keyring', { ACME: 'tok-old' });
    const { token: _, ...record } = acmeSession();
    const { context, page } = await openInHost(keyring, {
      storage: { 'nvt.session': record },
      service: acmeService(over),
    });
    await page.waitForSelector('#lf');
    await page.waitForFunction(() => localStorage.getItem('nvt.session') === null);
    assert.deepEqual([...keyring.kept], [], what);
    await context.close();
  }
});

test('signing in again while the sign-out is still removing the token keeps the new token', async () => {
  const keyring = fakeKeyring();
  let n = 0;
  const service = acmeService({ 'POST /api/auth/login': () => login(`tok-${++n}`)['POST /api/auth/login']() });
  const { context, page } = await openInHost(keyring, { service });
  await signIn(page);
  keyring.hold = { command: 'secret_delete', gate: gate() };
  await signOut(page);
  await page.fill('input[name="password"]', 'pw');
  await page.click('#lf button[type="submit"]');
  await page.waitForTimeout(300);
  assert.equal(keyring.calls.at(-1), 'secret_delete', 'the store waits for the delete before it');
  keyring.hold.gate.open();
  await page.waitForSelector('.dark-head');
  assert.deepEqual([...keyring.kept], [['ACME', 'tok-2']]);
  await context.close();
});

test('without a keyring the session lasts this run only and the sign-in screen says so once', async () => {
  for (const mode of ['none', 'refusing']) {
    const keyring = fakeKeyring(mode);
    const { context, page, errors } = await openInHost(keyring, { service: acmeService(login('tok-1')) });
    await page.waitForSelector('#lf');
    assert.deepEqual(await notices(page), mode === 'none' ? [NOTICE] : [], mode);
    if (mode === 'none') await drawn(page, '#nokeep');
    await signIn(page);
    assert.equal(await stored(page, 'nvt.session'), null, mode);
    assert.deepEqual([...keyring.kept], [], mode);
    // A keyring that refused once is not trusted again in this run.
    await signOut(page);
    assert.deepEqual(await notices(page), [NOTICE], mode);
    await signIn(page);
    await page.reload();
    await page.waitForSelector('#lf');
    // After a restart only a keyring that does not answer at all is known in advance.
    assert.deepEqual(await notices(page), mode === 'none' ? [NOTICE] : [], mode);
    assert.deepEqual(await stored(page, 'nvt.last'), { tenant: 'ACME', email: 'ann@acme.test' }, mode);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('without a keyring a token stored by an older build is renewed for this run and leaves storage', async () => {
  const keyring = fakeKeyring('none');
  const { context, page, calls } = await openInHost(keyring, { storage: { 'nvt.session': acmeSession() } });
  await page.waitForSelector('.dark-head');
  assert.deepEqual(bearerOf(calls, '/api/auth/refresh'), ['Bearer tok-old']);
  assert.deepEqual(bearerOf(calls, '/api/auth/permissions'), ['Bearer tok-new']);
  assert.equal(keyring.calls.filter((c) => c === 'storage_clear').length, 1);
  assert.equal(await stored(page, 'nvt.session'), null);
  await context.close();
});

test('a record whose token the keyring could not give this time stays for the next start', async () => {
  const { token: _, ...record } = acmeSession();
  const cases = [
    ['none', record],
    ['keyring', null],
  ];
  for (const [mode, left] of cases) {
    const { context, page } = await openInHost(fakeKeyring(mode), { storage: { 'nvt.session': record } });
    await page.waitForSelector('#lf');
    assert.deepEqual(await stored(page, 'nvt.session'), left, mode);
    await context.close();
  }
});

test('a host without the secret commands keeps the whole record in storage', async () => {
  const keyring = fakeKeyring('missing');
  const { context, page } = await openInHost(keyring, { service: acmeService(login('tok-1')) });
  await page.waitForSelector('#lf');
  assert.deepEqual(await notices(page), []);
  await signIn(page);
  assert.equal((await stored(page, 'nvt.session')).token, 'tok-1');
  await page.reload();
  await page.waitForSelector('.dark-head');
  await signOut(page);
  assert.equal(await stored(page, 'nvt.session'), null);
  await context.close();
});
