// The customer screen: what it asks for and in which order, what it draws for each
// state of the account, the connection and the optical terminal, which buttons each set
// of rights gets, and the account actions with their sheets, requests and toasts, in the
// demo company and against a stand-in service. Hostile service data must show as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession, openApp, acmeService, acmeSession, envelope, gate, stored, tryDemo, drawn,
} from './app-helpers.mjs';

let session;
before(async () => { session = await startSession(); });
after(async () => { await session.close(); });

const ALL = [
  'BILLING:SUBSCRIBERS:VIEW', 'HELPDESK:TICKETS:VIEW', 'NETWORK:DEVICE:VIEW', 'BILLING:SUBSCRIBERS:EDIT',
  'BILLING:SUBSCRIPTIONS:UPDATE', 'BILLING:PAYMENTS:EDIT', 'HELPDESK:TICKETS:CREATE', 'HELPDESK:TICKETS:ASSIGN',
];
const CUSTOMER = {
  id: 's1', fullName: 'Ann Wanjiru', username: 'ann.w', phone: '0712345678', accountNumber: 'AC100', planName: 'Home 10',
  serviceType: 'PPPOE', status: 'ACTIVE', onlineStatus: 'ONLINE', online: true, expiryDate: '2030-01-15T12:00:00',
  address: 'Mirema Drive', daysToExpiry: 12, onuDeviceId: 'onu1',
};
const ONU = { id: 'onu1', status: 'ONLINE', onuRxPower: '-20.1 dBm', oltName: 'OLT-A', ponPort: '0/1/4' };
const ticket = (id, status, over = {}) => ({ id, ticketNumber: 'T-' + id, subject: 'Subject ' + id, status, priority: 'HIGH', ...over });

const fail = (status = 500, message = 'Service down.') => ({ status, body: { success: false, message } });
const reply = (v, call) => (typeof v === 'function' ? v(call) : envelope(v));

/**
 * A stand-in ACME service for one customer `s1`; `state` may be changed between renders,
 * and each answer may be a value (wrapped in the envelope) or a function of the call.
 */
function customerService(state) {
  const routes = {
    'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: state.perms } }),
    'GET /api/subscribers/s1': (call) => reply(state.customer, call),
    'GET /api/tickets/by-subscriber/s1': (call) => reply(state.tickets, call),
    'GET /api/subscribers/s1/timeline': (call) => reply(state.timeline, call),
    'GET /api/network-devices/onu1': (call) => reply(state.onu, call),
  };
  return acmeService({ ...routes, ...state.routes });
}

/** Opens the customer `s1`; `wait` false returns before the screen is drawn. */
async function openCustomer({ init = null, wait = true, ...over } = {}) {
  const state = { perms: ALL, customer: CUSTOMER, tickets: [], timeline: [], onu: ONU, routes: {}, ...over };
  const opened = await openApp(session, {
    hash: '#/customer?id=s1', storage: { 'nvt.session': acmeSession({ perms: state.perms }) }, service: customerService(state), init,
  });
  if (wait) await drawn(opened.page, '.screen main .card.stack');
  return { ...opened, state };
}

const paths = (calls) => calls.map((c) => `${c.method} ${c.path}`).filter((p) => !/\/api\/auth\//.test(p));

/** Draws the screen again and waits until the new one is in place. */
async function redraw(page) {
  await page.evaluate(async () => {
    document.querySelector('.screen').dataset.old = '1';
    (await import('/app.js')).render();
  });
  await page.waitForSelector('.screen:not([data-old]) main .card.stack, .screen:not([data-old]) #retry');
}

/** Everything the screen shows, read back from the page. */
const screen = (page) => page.evaluate(() => {
  const main = document.querySelector('main.content');
  const id = main.querySelector(':scope > .card.stack');
  const acts = main.querySelector(':scope > .row2.wrap');
  const text = (e) => e && e.textContent;
  return {
    title: text(document.querySelector('.bar h1')),
    back: document.querySelector('.bar a[aria-label="Back"]').getAttribute('href'),
    tabs: document.querySelector('nav.tabs') !== null,
    identity: [...id.children].map((e) => `${e.tagName.toLowerCase()}.${e.className}: ${e.textContent}`),
    tiles: [...main.querySelectorAll(':scope > .tiles > .tile')].map((t) => [...t.children].map((e) =>
      (e.tagName === 'B' ? `b.${e.className}: ${e.textContent}` : `${e.tagName.toLowerCase()}: ${e.textContent}`))),
    note: [...main.querySelectorAll(':scope > .note')].map((n) => `${n.className}: ${n.textContent}`),
    buttons: [...(acts ? acts.children : [])].map((b) => [b.id || b.dataset.url, b.className, b.textContent, !!b.querySelector('svg.i')]),
    newt: main.querySelector(':scope > #newt') && [main.querySelector('#newt').className, text(main.querySelector('#newt'))],
    sections: [...main.querySelectorAll(':scope > h2.section')].map(text),
    tickets: [...main.querySelectorAll(':scope > .card.list:not(.timeline) > a.row')].map((a) => a.getAttribute('href')),
    history: [...main.querySelectorAll(':scope > .card.list.timeline > *')].map((r) => (r.matches('div.row')
      ? [r.querySelector('.grow').textContent, r.querySelector(':scope > small').textContent] : `${r.className}: ${r.textContent}`)),
  };
});

const fmtTime = (page, t) => page.evaluate(async (s) => (await import('/app.js')).fmtTime(s), t);
const fmtDate = (page, t) => page.evaluate(async (s) => (await import('/app.js')).fmtDate(s), t);

test('the demo: Felix from the search, his account at a glance, and Back to the same search', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'admin');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
  await page.click('nav.tabs a[href="#/customers"]');
  await page.waitForSelector('#sf');
  await page.keyboard.type('barasa');
  await page.click('#res a.row');
  await drawn(page, 'main .tiles');

  const felix = await screen(page);
  const expiry = await page.evaluate(() => document.querySelector('main .card.stack small:last-child').textContent);
  assert.match(expiry, /^Paid to \d{1,2} \w{3} · Mirema Drive$/);
  assert.deepEqual(felix.identity.slice(0, 2), ['b.cust-name: Felix Barasa', 'small.muted: 0733456789 · SF1001 · Home 10 Mbps']);
  assert.equal(felix.title, 'Felix Barasa');
  assert.equal(felix.back, '#/customers');
  assert.equal(felix.tabs, false);
  assert.equal(felix.tiles.length, 4);
  assert.deepEqual(felix.tiles[0], ['small: Account', 'b.good: Active']);
  assert.deepEqual(felix.tiles[1].slice(0, 2), ['small: Connection', 'b.bad: Offline']);
  assert.match(felix.tiles[1][2], /^small: since \S/);
  assert.deepEqual(felix.tiles.slice(2), [['small: ONU', 'b.bad: Los', 'small: '], ['small: Days left', 'b.: 25']]);
  assert.deepEqual(felix.note, ['note warn: ONU shows Los on OLT-RUA-02 port 0/1/4. '
    + 'Check Admin → network for others on the same port before sending someone.']);
  assert.deepEqual(felix.buttons.map((b) => b[0]), ['redial', 'extend', 'stk', 'cash', 'tel:0733456789']);
  assert.deepEqual(felix.sections, ['Open tickets', 'History']);
  assert.deepEqual(felix.tickets, ['#/ticket?from=%23%2Fcustomer%3Fid%3Ds-1001&id=t1']);
  assert.equal(felix.history.length, 4);
  assert.equal(felix.history[0][0], 'Ticket T-2291 opened in the app');

  await page.click('.bar a[aria-label="Back"]');
  await page.waitForSelector('#res a.row');
  assert.equal(await page.$eval('#sf input', (i) => i.value), 'barasa');
  assert.deepEqual(await page.$$eval('#res a.row b', (bs) => bs.map((b) => b.textContent)), ['Felix Barasa']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the customer first, then tickets, history and ONU together; open tickets only; the first 12 events', async () => {
  const held = gate();
  const since = '2024-03-05T12:00:00';
  const timeline = Array.from({ length: 15 }, (_, i) => ({ id: i, description: `Event ${i}`, eventType: 'SMS', createdAt: since }));
  timeline[1] = { id: 'x', description: '', eventType: 'PAYMENT_RECEIVED', createdAt: since };
  const { context, page, calls, errors } = await openCustomer({
    wait: false,
    customer: async () => { await held.promise; return envelope(CUSTOMER); },
    tickets: { content: [ticket('a', 'NEW'), ticket('b', 'RESOLVED'), ticket('c/1', 'ACKNOWLEDGED'), ticket('d', 'CLOSED')] },
    timeline,
  });
  await page.waitForFunction(() => document.querySelector('.loading') || document.readyState === 'complete');
  await page.waitForTimeout(200);
  assert.deepEqual(paths(calls), ['GET /api/subscribers/s1'], 'nothing else before the customer is in');
  held.open();
  await drawn(page, 'main .tiles');
  assert.deepEqual(paths(calls).slice(1).sort(), [
    'GET /api/network-devices/onu1', 'GET /api/subscribers/s1/timeline', 'GET /api/tickets/by-subscriber/s1',
  ]);

  const shown = await screen(page);
  assert.deepEqual(shown.identity, [
    'b.cust-name: Ann Wanjiru', 'small.muted: 0712345678 · AC100 · Home 10', `small.muted: Paid to ${await fmtDate(page, CUSTOMER.expiryDate)} · Mirema Drive`,
  ]);
  assert.deepEqual(shown.tiles, [
    ['small: Account', 'b.good: Active'], ['small: Connection', 'b.good: Online'],
    ['small: ONU', 'b.good: Online', 'small: -20.1 dBm'], ['small: Days left', 'b.: 12'],
  ]);
  assert.deepEqual(shown.note, []);
  assert.deepEqual(shown.buttons, [
    ['redial', 'btn ghost', 'Reconnect', true], ['extend', 'btn ghost', 'Extend 1 day', false],
    ['stk', 'btn ghost', 'Send M-Pesa prompt', false], ['cash', 'btn ghost', 'Record cash', false],
    ['tel:0712345678', 'btn ghost', 'Call', true],
  ]);
  assert.deepEqual(shown.newt, ['btn', 'New ticket / send technician']);
  assert.deepEqual(shown.sections, ['Open tickets', 'History']);
  assert.deepEqual(shown.tickets, [
    '#/ticket?from=%23%2Fcustomer%3Fid%3Ds1&id=a', '#/ticket?from=%23%2Fcustomer%3Fid%3Ds1&id=c%2F1',
  ]);
  const when = await fmtTime(page, since);
  assert.deepEqual(shown.history, [
    ['Event 0', when], ['Payment received', when], ...Array.from({ length: 10 }, (_, i) => [`Event ${i + 2}`, when]),
  ]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('account, connection, ONU and days-left states, and the ONU note with and without an OLT name', async () => {
  const { context, page, state, errors } = await openCustomer();
  const lastOnlineAt = '2024-03-05T12:00:00';
  const since = 'small: since ' + await fmtTime(page, lastOnlineAt);
  const cases = [
    ['online flag only, true', { onlineStatus: undefined, online: true, lastOnlineAt }, ONU,
      { connection: ['small: Connection', 'b.good: Online'] }],
    ['online flag only, false, with a last-online time', { onlineStatus: undefined, online: false, lastOnlineAt }, ONU,
      { connection: ['small: Connection', 'b.bad: Offline', since] }],
    ['connected without internet', { onlineStatus: 'CONNECTED_NO_INTERNET', lastOnlineAt }, ONU,
      { connection: ['small: Connection', 'b.warn: No internet', since] }],
    ['an unknown state is offline; no time, no since', { onlineStatus: 'SUSPENDED', online: true }, ONU,
      { connection: ['small: Connection', 'b.bad: Offline'] }],
    ['an unreadable last-online time shows no since', { onlineStatus: 'OFFLINE', lastOnlineAt: 'yesterday' }, ONU,
      { connection: ['small: Connection', 'b.bad: Offline'] }],
    ['LOS with an OLT', { status: 'SUSPENDED' }, { status: 'LOS', oltName: 'OLT-RUA-02', ponPort: '0/1/4' },
      { account: ['small: Account', 'b.bad: Suspended'], onu: ['small: ONU', 'b.bad: Los', 'small: '],
        note: ['note warn: ONU shows Los on OLT-RUA-02 port 0/1/4. Check Admin → network for others on the same port before sending someone.'] }],
    ['a power fault without an OLT name', {}, { status: 'POWER_OFF', onuRxPower: '-40 dBm', ponPort: '0/2/1' },
      { onu: ['small: ONU', 'b.bad: Power off', 'small: -40 dBm'],
        note: ['note warn: ONU shows Power off on the OLT port 0/2/1. Check Admin → network for others on the same port before sending someone.'] }],
    ['a fault without a PON port has no note', {}, { status: 'OFFLINE', oltName: 'OLT-A' },
      { onu: ['small: ONU', 'b.bad: Offline', 'small: '], note: [] }],
    ['no ONU record', {}, null, { onu: undefined, note: [] }],
    ['days left 3 is a warning', { daysToExpiry: 3 }, ONU, { days: ['small: Days left', 'b.warn: 3'] }],
    ['days left 4 is plain', { daysToExpiry: 4 }, ONU, { days: ['small: Days left', 'b.: 4'] }],
    ['days left 0 is shown, as a warning', { daysToExpiry: 0 }, ONU, { days: ['small: Days left', 'b.warn: 0'] }],
    ['no days left: no tile', { daysToExpiry: null }, ONU, { days: undefined }],
  ];
  for (const [what, customer, onu, expected] of cases) {
    state.customer = { ...CUSTOMER, ...customer };
    state.onu = onu;
    await redraw(page);
    const { tiles, note } = await screen(page);
    const byName = Object.fromEntries(tiles.map((t) => [t[0].slice('small: '.length), t]));
    if ('account' in expected) assert.deepEqual(byName.Account, expected.account, what);
    if ('connection' in expected) assert.deepEqual(byName.Connection, expected.connection, what);
    if ('onu' in expected) assert.deepEqual(byName.ONU, expected.onu, what);
    if ('days' in expected) assert.deepEqual(byName['Days left'], expected.days, what);
    if ('note' in expected) assert.deepEqual(note, expected.note, what);
    assert.deepEqual(tiles.map((t) => t[0]).slice(0, 2), ['small: Account', 'small: Connection'], what);
  }
  await drawn(page, 'main .tiles');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the identity line stand-ins: username for the name and the account, service type for the plan', async () => {
  const { context, page, state, errors } = await openCustomer();
  for (const [what, customer, identity, title, call] of [
    ['no name, account, plan, phone, expiry or address', {
      fullName: null, accountNumber: null, planName: null, phone: null, expiryDate: null, address: null,
    }, ['b.cust-name: ann.w', 'small.muted:  · ann.w · PPPOE', 'small.muted: '], 'Customer', false],
    ['an address without an expiry date starts with the separator', { expiryDate: null, serviceType: null, planName: '' },
      ['b.cust-name: Ann Wanjiru', 'small.muted: 0712345678 · AC100 · ', 'small.muted:  · Mirema Drive'], 'Ann Wanjiru', true],
  ]) {
    state.customer = { ...CUSTOMER, ...customer };
    await redraw(page);
    const shown = await screen(page);
    assert.deepEqual([shown.identity, shown.title], [identity, title], what);
    assert.equal(shown.buttons.some((b) => b[2] === 'Call'), call, `${what}: Call only with a phone`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('rights decide what is fetched and which buttons show', async () => {
  const cases = [
    ['payments only: prompt, cash and Call', ['BILLING:SUBSCRIBERS:VIEW', 'BILLING:PAYMENTS:EDIT'], ['stk', 'cash', 'tel:0712345678'], false],
    ['reconnect only', ['BILLING:SUBSCRIBERS:VIEW', 'BILLING:SUBSCRIBERS:EDIT'], ['redial', 'tel:0712345678'], false],
    ['extension only', ['BILLING:SUBSCRIBERS:VIEW', 'BILLING:SUBSCRIPTIONS:UPDATE'], ['extend', 'tel:0712345678'], false],
    ['new tickets only', ['BILLING:SUBSCRIBERS:VIEW', 'HELPDESK:TICKETS:CREATE'], ['tel:0712345678'], true],
  ];
  for (const [what, perms, buttons, newt] of cases) {
    const { context, page, calls, errors } = await openCustomer({ perms, tickets: [ticket('a', 'NEW')] });
    const shown = await screen(page);
    assert.deepEqual(shown.buttons.map((b) => b[0]), buttons, what);
    assert.equal(shown.newt !== null, newt, what);
    // Without the ticket and device rights, neither is asked for nor drawn.
    assert.deepEqual(paths(calls), ['GET /api/subscribers/s1', 'GET /api/subscribers/s1/timeline'], what);
    assert.deepEqual(shown.sections, ['History'], what);
    assert.equal(shown.tiles.some((t) => t[0] === 'small: ONU'), false, what);
    assert.deepEqual(errors, []);
    await context.close();
  }
  // A customer without an ONU is not looked up, whatever the rights.
  const { context, page, calls } = await openCustomer({ customer: { ...CUSTOMER, onuDeviceId: null } });
  assert.equal(paths(calls).some((p) => p.includes('network-devices')), false);
  assert.equal((await screen(page)).tiles.length, 3);
  await context.close();
});

test('failures: tickets, history and ONU fall back; a missing or failed customer is the error screen', async () => {
  const { context, page, state, errors } = await openCustomer({
    tickets: () => fail(), timeline: () => fail(403, 'No.'), onu: () => 'abort',
  });
  const shown = await screen(page);
  assert.deepEqual(shown.sections, ['History']);
  assert.deepEqual(shown.history, ['muted center pad: No history.']);
  assert.equal(shown.tiles.length, 3);
  await drawn(page, 'main .timeline');

  for (const [what, customer, message] of [
    ['no customer in the answer', null, 'This customer could not be found.'],
    ['a failed customer', () => fail(404, 'Subscriber not found'), 'Subscriber not found'],
  ]) {
    state.customer = customer;
    await redraw(page);
    assert.deepEqual(await page.$eval('main', (m) => [m.querySelector('p').textContent, m.querySelector('#retry').textContent]),
      [message, 'Try again'], what);
  }
  state.customer = CUSTOMER;
  await page.click('#retry');
  await page.waitForSelector('main .tiles');

  state.customer = () => ({ status: 401, body: { message: 'Expired' } });
  await redraw(page);
  await page.waitForSelector('#lf');
  assert.equal(await stored(page, 'nvt.session'), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test('hostile service data shows as text, runs nothing and links nowhere else', async () => {
  const evil = (tag) => `<img src=x onerror="window.__pwned='${tag}'">"'><script>window.__pwned='${tag}'</script>`;
  const fields = ['fullName', 'username', 'phone', 'accountNumber', 'planName', 'address', 'status', 'onlineStatus'];
  const customer = { ...CUSTOMER, ...Object.fromEntries(fields.map((f) => [f, evil(f)])), daysToExpiry: evil('days') };
  const { context, page, errors } = await openCustomer({
    customer,
    onu: { status: 'LOS' + evil('onu'), onuRxPower: evil('rx'), oltName: evil('olt'), ponPort: evil('port') },
    tickets: [ticket(evil('tid'), 'NEW', { subject: evil('subject'), ticketNumber: evil('number') })],
    timeline: [{ description: evil('event'), createdAt: evil('time') }, { eventType: evil('type') }],
  });
  const shown = await screen(page);
  assert.equal(shown.title, evil('fullName'));
  assert.equal(shown.identity[0], 'b.cust-name: ' + evil('fullName'));
  assert.equal(shown.identity[1], `small.muted: ${evil('phone')} · ${evil('accountNumber')} · ${evil('planName')}`);
  assert.ok(shown.note[0].includes(evil('olt')) && shown.note[0].includes(evil('port')));
  assert.deepEqual(shown.tiles[2].slice(2), ['small: ' + evil('rx')]);
  assert.equal(shown.history[0][0], evil('event'));
  assert.equal(shown.buttons.at(-1)[0], 'tel:' + evil('phone'));
  assert.equal(shown.tickets.length, 1);
  assert.ok(shown.tickets[0].startsWith('#/ticket?from=%23%2Fcustomer%3Fid%3Ds1&id=%3Cimg'));
  assert.equal(await page.evaluate(() => globalThis.__pwned), undefined);
  assert.equal(await page.$$eval('main img, main script', (e) => e.length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
