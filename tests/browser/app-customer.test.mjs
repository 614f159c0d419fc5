// The customer screen: what it asks for and in which order, what it draws for each
// state of the account, the connection and the optical terminal, which buttons each set
// of rights gets, and the account actions with their sheets, requests and toasts, in the
// demo company and against a stand-in service. Hostile service data must show as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeService } from '../../tools/fake-service.mjs';
import {
  startSession,
  openApp,
  acmeService,
  acmeSession,
  envelope,
  gate,
  toastText,
  stored,
  tryDemo,
  drawn,
  evil,
  nothingRan,
} from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const ALL = [
  'BILLING:SUBSCRIBERS:VIEW',
  'HELPDESK:TICKETS:VIEW',
  'NETWORK:DEVICE:VIEW',
  'BILLING:SUBSCRIBERS:EDIT',
  'BILLING:SUBSCRIPTIONS:UPDATE',
  'BILLING:PAYMENTS:EDIT',
  'HELPDESK:TICKETS:CREATE',
  'HELPDESK:TICKETS:ASSIGN',
];
const CUSTOMER = {
  id: 's1',
  fullName: 'Ann Wanjiru',
  username: 'ann.w',
  phone: '0712345678',
  accountNumber: 'AC100',
  planName: 'Home 10',
  serviceType: 'PPPOE',
  status: 'ACTIVE',
  onlineStatus: 'ONLINE',
  online: true,
  expiryDate: '2030-01-15T12:00:00',
  address: 'Mirema Drive',
  daysToExpiry: 12,
  onuDeviceId: 'onu1',
};
const ONU = { id: 'onu1', status: 'ONLINE', onuRxPower: '-20.1 dBm', oltName: 'OLT-A', ponPort: '0/1/4' };
const ticket = (id, status, over = {}) => ({
  id,
  ticketNumber: 'T-' + id,
  subject: 'Subject ' + id,
  status,
  priority: 'HIGH',
  ...over,
});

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
  const base = acmeService(routes);
  // Looked up at each call, so that a test can add or replace a route on an open page.
  return (call) => {
    const route = state.routes[`${call.method} ${call.path.split('?')[0]}`];
    return route ? route(call) : base(call);
  };
}

/** Opens the customer `s1`; `wait` false returns before the screen is drawn. */
async function openCustomer({ init = null, wait = true, ...over } = {}) {
  const state = { perms: ALL, customer: CUSTOMER, tickets: [], timeline: [], onu: ONU, routes: {}, ...over };
  const opened = await openApp(session, {
    hash: '#/customer?id=s1',
    storage: { 'nvt.session': acmeSession({ perms: state.perms }) },
    service: customerService(state),
    init,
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
const screen = (page) =>
  page.evaluate(() => {
    const main = document.querySelector('main.content');
    const id = main.querySelector(':scope > .card.stack');
    const acts = main.querySelector(':scope > .row2.wrap');
    const text = (e) => e && e.textContent;
    return {
      title: text(document.querySelector('.bar h1')),
      back: document.querySelector('.bar a[aria-label="Back"]').getAttribute('href'),
      tabs: document.querySelector('nav.tabs') !== null,
      identity: [...id.children].map((e) => `${e.tagName.toLowerCase()}.${e.className}: ${e.textContent}`),
      tiles: [...main.querySelectorAll(':scope > .tiles > .tile')].map((t) =>
        [...t.children].map((e) =>
          e.tagName === 'B' ? `b.${e.className}: ${e.textContent}` : `${e.tagName.toLowerCase()}: ${e.textContent}`,
        ),
      ),
      note: [...main.querySelectorAll(':scope > .note')].map((n) => `${n.className}: ${n.textContent}`),
      buttons: [...(acts ? acts.children : [])].map((b) => [
        b.id || b.dataset.url,
        b.className,
        b.textContent,
        !!b.querySelector('svg.i'),
      ]),
      newt: main.querySelector(':scope > #newt') && [
        main.querySelector('#newt').className,
        text(main.querySelector('#newt')),
      ],
      sections: [...main.querySelectorAll(':scope > h2.section')].map(text),
      tickets: [...main.querySelectorAll(':scope > .card.list:not(.timeline) > a.row')].map((a) =>
        a.getAttribute('href'),
      ),
      history: [...main.querySelectorAll(':scope > .card.list.timeline > *')].map((r) =>
        r.matches('div.row')
          ? [r.querySelector('.grow').textContent, r.querySelector(':scope > small').textContent]
          : `${r.className}: ${r.textContent}`,
      ),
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
  assert.deepEqual(felix.identity.slice(0, 2), [
    'b.cust-name: Felix Barasa',
    'small.muted: 0733456789 · SF1001 · Home 10 Mbps',
  ]);
  assert.equal(felix.title, 'Felix Barasa');
  assert.equal(felix.back, '#/customers');
  assert.equal(felix.tabs, false);
  assert.equal(felix.tiles.length, 4);
  assert.deepEqual(felix.tiles[0], ['small: Account', 'b.good: Active']);
  assert.deepEqual(felix.tiles[1].slice(0, 2), ['small: Connection', 'b.bad: Offline']);
  assert.match(felix.tiles[1][2], /^small: since \S/);
  assert.deepEqual(felix.tiles.slice(2), [
    ['small: ONU', 'b.bad: LOS', 'small: '],
    ['small: Days left', 'b.: 25'],
  ]);
  assert.deepEqual(felix.note, [
    'note warn: ONU shows LOS on OLT-RUA-02 port 0/1/4. ' +
      'Check Admin → network for others on the same port before sending someone.',
  ]);
  assert.deepEqual(
    felix.buttons.map((b) => b[0]),
    ['redial', 'extend', 'stk', 'cash', 'tel:0733456789'],
  );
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
  const timeline = Array.from({ length: 15 }, (_, i) => ({
    id: i,
    description: `Event ${i}`,
    eventType: 'SMS',
    createdAt: since,
  }));
  timeline[1] = { id: 'x', description: '', eventType: 'PAYMENT_RECEIVED', createdAt: since };
  const { context, page, calls, errors } = await openCustomer({
    wait: false,
    customer: async () => {
      await held.promise;
      return envelope(CUSTOMER);
    },
    tickets: {
      content: [ticket('a', 'NEW'), ticket('b', 'RESOLVED'), ticket('c/1', 'ACKNOWLEDGED'), ticket('d', 'CLOSED')],
    },
    timeline,
  });
  await page.waitForFunction(() => document.querySelector('.loading') || document.readyState === 'complete');
  await page.waitForTimeout(200);
  assert.deepEqual(paths(calls), ['GET /api/subscribers/s1'], 'nothing else before the customer is in');
  held.open();
  await drawn(page, 'main .tiles');
  assert.deepEqual(paths(calls).slice(1).sort(), [
    'GET /api/network-devices/onu1',
    'GET /api/subscribers/s1/timeline',
    'GET /api/tickets/by-subscriber/s1',
  ]);

  const shown = await screen(page);
  assert.deepEqual(shown.identity, [
    'b.cust-name: Ann Wanjiru',
    'small.muted: 0712345678 · AC100 · Home 10',
    `small.muted: Paid to ${await fmtDate(page, CUSTOMER.expiryDate)} · Mirema Drive`,
  ]);
  assert.deepEqual(shown.tiles, [
    ['small: Account', 'b.good: Active'],
    ['small: Connection', 'b.good: Online'],
    ['small: ONU', 'b.good: Online', 'small: -20.1 dBm'],
    ['small: Days left', 'b.: 12'],
  ]);
  assert.deepEqual(shown.note, []);
  assert.deepEqual(shown.buttons, [
    ['redial', 'btn ghost', 'Reconnect', true],
    ['extend', 'btn ghost', 'Extend 1 day', false],
    ['stk', 'btn ghost', 'Send M-Pesa prompt', false],
    ['cash', 'btn ghost', 'Record cash', false],
    ['tel:0712345678', 'btn ghost', 'Call', true],
  ]);
  assert.deepEqual(shown.newt, ['btn', 'New ticket / send technician']);
  assert.deepEqual(shown.sections, ['Open tickets', 'History']);
  assert.deepEqual(shown.tickets, [
    '#/ticket?from=%23%2Fcustomer%3Fid%3Ds1&id=a',
    '#/ticket?from=%23%2Fcustomer%3Fid%3Ds1&id=c%2F1',
  ]);
  const when = await fmtTime(page, since);
  assert.deepEqual(shown.history, [
    ['Event 0', when],
    ['Payment received', when],
    ...Array.from({ length: 10 }, (_, i) => [`Event ${i + 2}`, when]),
  ]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('account, connection, ONU and days-left states, and the ONU note with and without an OLT name', async () => {
  const { context, page, state, errors } = await openCustomer();
  const lastOnlineAt = '2024-03-05T12:00:00';
  const since = 'small: since ' + (await fmtTime(page, lastOnlineAt));
  const cases = [
    [
      'online flag only, true',
      { onlineStatus: undefined, online: true, lastOnlineAt },
      ONU,
      { connection: ['small: Connection', 'b.good: Online'] },
    ],
    [
      'online flag only, false, with a last-online time',
      { onlineStatus: undefined, online: false, lastOnlineAt },
      ONU,
      { connection: ['small: Connection', 'b.bad: Offline', since] },
    ],
    [
      'connected without internet',
      { onlineStatus: 'CONNECTED_NO_INTERNET', lastOnlineAt },
      ONU,
      { connection: ['small: Connection', 'b.warn: No internet', since] },
    ],
    [
      'an unknown state is offline; no time, no since',
      { onlineStatus: 'SUSPENDED', online: true },
      ONU,
      { connection: ['small: Connection', 'b.bad: Offline'] },
    ],
    [
      'an unreadable last-online time shows no since',
      { onlineStatus: 'OFFLINE', lastOnlineAt: 'yesterday' },
      ONU,
      { connection: ['small: Connection', 'b.bad: Offline'] },
    ],
    [
      'LOS with an OLT',
      { status: 'SUSPENDED' },
      { status: 'LOS', oltName: 'OLT-RUA-02', ponPort: '0/1/4' },
      {
        account: ['small: Account', 'b.bad: Suspended'],
        onu: ['small: ONU', 'b.bad: LOS', 'small: '],
        note: [
          'note warn: ONU shows LOS on OLT-RUA-02 port 0/1/4. Check Admin → network for others on the same port before sending someone.',
        ],
      },
    ],
    [
      'a power fault without an OLT name',
      {},
      { status: 'POWER_OFF', onuRxPower: '-40 dBm', ponPort: '0/2/1' },
      {
        onu: ['small: ONU', 'b.bad: Power off', 'small: -40 dBm'],
        note: [
          'note warn: ONU shows Power off on the OLT port 0/2/1. Check Admin → network for others on the same port before sending someone.',
        ],
      },
    ],
    [
      'a fault without a PON port has no note',
      {},
      { status: 'OFFLINE', oltName: 'OLT-A' },
      { onu: ['small: ONU', 'b.bad: Offline', 'small: '], note: [] },
    ],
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
    [
      'no name, account, plan, phone, expiry or address',
      {
        fullName: null,
        accountNumber: null,
        planName: null,
        phone: null,
        expiryDate: null,
        address: null,
      },
      ['b.cust-name: ann.w', 'small.muted:  · ann.w · PPPOE', 'small.muted: '],
      'Customer',
      false,
    ],
    [
      'an address without an expiry date starts with the separator',
      { expiryDate: null, serviceType: null, planName: '' },
      ['b.cust-name: Ann Wanjiru', 'small.muted: 0712345678 · AC100 · ', 'small.muted:  · Mirema Drive'],
      'Ann Wanjiru',
      true,
    ],
  ]) {
    state.customer = { ...CUSTOMER, ...customer };
    await redraw(page);
    const shown = await screen(page);
    assert.deepEqual([shown.identity, shown.title], [identity, title], what);
    assert.equal(
      shown.buttons.some((b) => b[2] === 'Call'),
      call,
      `${what}: Call only with a phone`,
    );
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('rights decide what is fetched and which buttons show', async () => {
  const cases = [
    [
      'payments only: prompt, cash and Call',
      ['BILLING:SUBSCRIBERS:VIEW', 'BILLING:PAYMENTS:EDIT'],
      ['stk', 'cash', 'tel:0712345678'],
      false,
    ],
    ['reconnect only', ['BILLING:SUBSCRIBERS:VIEW', 'BILLING:SUBSCRIBERS:EDIT'], ['redial', 'tel:0712345678'], false],
    [
      'extension only',
      ['BILLING:SUBSCRIBERS:VIEW', 'BILLING:SUBSCRIPTIONS:UPDATE'],
      ['extend', 'tel:0712345678'],
      false,
    ],
    ['new tickets only', ['BILLING:SUBSCRIBERS:VIEW', 'HELPDESK:TICKETS:CREATE'], ['tel:0712345678'], true],
  ];
  for (const [what, perms, buttons, newt] of cases) {
    const { context, page, calls, errors } = await openCustomer({ perms, tickets: [ticket('a', 'NEW')] });
    const shown = await screen(page);
    assert.deepEqual(
      shown.buttons.map((b) => b[0]),
      buttons,
      what,
    );
    assert.equal(shown.newt !== null, newt, what);
    // Without the ticket and device rights, neither is asked for nor drawn.
    assert.deepEqual(paths(calls), ['GET /api/subscribers/s1', 'GET /api/subscribers/s1/timeline'], what);
    assert.deepEqual(shown.sections, ['History'], what);
    assert.equal(
      shown.tiles.some((t) => t[0] === 'small: ONU'),
      false,
      what,
    );
    assert.deepEqual(errors, []);
    await context.close();
  }
  // A customer without an ONU is not looked up, whatever the rights.
  const { context, page, calls } = await openCustomer({ customer: { ...CUSTOMER, onuDeviceId: null } });
  assert.equal(
    paths(calls).some((p) => p.includes('network-devices')),
    false,
  );
  assert.equal((await screen(page)).tiles.length, 3);
  await context.close();
});

test('failures: tickets, history and ONU fall back; a missing or failed customer is the error screen', async () => {
  const { context, page, state, errors } = await openCustomer({
    tickets: () => fail(),
    timeline: () => fail(403, 'No.'),
    onu: () => 'abort',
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
    assert.deepEqual(
      await page.$eval('main', (m) => [m.querySelector('p').textContent, m.querySelector('#retry').textContent]),
      [message, 'Try again'],
      what,
    );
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
  await nothingRan(page);
  assert.equal(await page.$$eval('main img, main script', (e) => e.length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

// ---- Account actions ----------------------------------------------------------------------

/** What an open sheet shows: title, text, fields and the confirm button. */
const sheetShown = (page) =>
  page.$eval('.sheet', (f) => ({
    title: f.querySelector('h2').textContent,
    text: f.querySelector('p')?.textContent ?? null,
    fields: [...f.querySelectorAll('label.field')].map((l) => {
      const c = l.querySelector('input, select, textarea');
      const attrs = ['type', 'inputmode', 'placeholder']
        .filter((a) => c.getAttribute(a))
        .map((a) => `${a}=${c.getAttribute(a)}`);
      const options = c.tagName === 'SELECT' ? [...c.options].map((o) => `${o.value}:${o.textContent}`) : undefined;
      return {
        name: c.name,
        label: l.querySelector('span').textContent,
        tag: c.tagName,
        attrs,
        required: c.required,
        value: c.value,
        options,
      };
    }),
    ok: f.querySelector('button[type="submit"]').textContent,
  }));

/** Fills the open sheet's fields (a choice by value) and confirms it; a refused one stays open. */
async function confirmSheet(page, values = {}, { refused = false } = {}) {
  await page.waitForSelector('.sheet');
  for (const [name, value] of Object.entries(values)) {
    const sel = `.sheet [name="${name}"]`;
    if (await page.$eval(sel, (e) => e.tagName === 'SELECT')) await page.selectOption(sel, value);
    else await page.fill(sel, value);
  }
  await page.click('.sheet button[type="submit"]');
  if (!refused) await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
}

/** A refused sheet keeps what was typed; then it is left. */
async function leaveRefused(page, values) {
  await page.waitForSelector('.sheet #sheet-msg');
  for (const [name, value] of Object.entries(values))
    assert.equal(await page.inputValue(`.sheet [name="${name}"]`), value);
  await page.click('.sheet [data-r="0"]');
  await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
}

const waitToast = (page, text) =>
  page.waitForFunction((t) => document.querySelector('#toast.show')?.textContent === t, text);
const customerLoads = (calls) => calls.filter((c) => c.method === 'GET' && c.path === '/api/subscribers/s1').length;
const actions = (calls) =>
  calls
    .filter(
      (c) =>
        !(c.method === 'GET' && /^\/api\/(subscribers\/s1|tickets\/by-subscriber|network-devices|auth)/.test(c.path)),
    )
    .map((c) => [`${c.method} ${c.path}`, c.body ?? null]);

// Each 4 s wait of the payment check is cut to a few milliseconds and counted.
function shortWaits() {
  const real = globalThis.setTimeout;
  globalThis.__waits = 0;
  globalThis.setTimeout = (fn, ms, ...rest) => {
    if (ms === 4000) {
      globalThis.__waits += 1;
      return real(fn, 5, ...rest);
    }
    return real(fn, ms, ...rest);
  };
}

test('the demo: reconnect, extend, cash and a new ticket with a technician', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'admin');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
  await page.evaluate(() => {
    location.hash = '#/customer?id=s-1002';
  });
  await drawn(page, '#newt');

  await page.click('#redial');
  await drawn(page, '.sheet');
  assert.deepEqual(await sheetShown(page), {
    title: 'Reconnect this customer?',
    text: 'Their connection drops for a few seconds and dials again.',
    fields: [],
    ok: 'Reconnect',
  });
  await confirmSheet(page);
  await waitToast(page, 'Reconnect sent.');

  await page.click('#extend');
  await drawn(page, '.sheet');
  await confirmSheet(page, { notes: 'Outage on 2 Nov' });
  await waitToast(page, 'Extended by 1 day.');

  await page.click('#cash');
  await drawn(page, '.sheet');
  await confirmSheet(page, { amount: '2,000', ref: 'R-0451' });
  await waitToast(page, 'Recorded.');
  await page.waitForSelector('#cash:not([disabled])');

  await page.click('#newt');
  await drawn(page, '.sheet');
  assert.deepEqual((await sheetShown(page)).fields.find((f) => f.name === 'tech').options, [
    ':Not now',
    'u-tech:Victor Omondi',
    'u-tech2:Hassan Juma',
  ]);
  await confirmSheet(page, { subject: 'Router keeps rebooting', priority: 'HIGH', tech: 'u-tech' });
  await waitToast(page, 'Ticket T-2304 created.');
  await page.waitForFunction(() => document.querySelectorAll('main > .card.list:not(.timeline) > a.row').length === 1);
  const row = await page.$eval('main > .card.list:not(.timeline) > a.row', (a) => [
    a.getAttribute('href'),
    a.querySelector('b').textContent,
  ]);
  assert.deepEqual(row, ['#/ticket?from=%23%2Fcustomer%3Fid%3Ds-1002&id=t14', 'Router keeps rebooting']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Reconnect: its sheet, nothing sent on Cancel, Escape or the backdrop, then one request and no redraw', async () => {
  const { context, page, calls, state, errors } = await openCustomer();
  state.routes['POST /api/subscribers/s1/redial'] = () => envelope(null, 'Reconnect requested');
  for (const close of [
    () => page.click('.sheet [data-r="0"]'),
    () => page.keyboard.press('Escape'),
    () => page.mouse.click(5, 5),
  ]) {
    await page.click('#redial');
    await page.waitForSelector('.sheet');
    await close();
    await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
  }
  assert.deepEqual(actions(calls), []);
  await page.click('#redial');
  await confirmSheet(page);
  await waitToast(page, 'Reconnect sent.');
  assert.deepEqual(actions(calls), [['POST /api/subscribers/s1/redial', null]]);
  assert.equal(customerLoads(calls), 1, 'the screen is not drawn again');

  state.routes['POST /api/subscribers/s1/redial'] = () => fail(409, 'Customer is not online.');
  await page.click('#redial');
  await confirmSheet(page);
  await waitToast(page, 'Customer is not online.');
  assert.equal((await toastText(page)).cls, 'toast show bad');
  await page.waitForSelector('#redial:not([disabled])');
  assert.deepEqual(
    await page.$eval('#redial', (b) => [b.textContent, !!b.querySelector('svg.i'), !!b.querySelector('.spin')]),
    ['Reconnect', true, false],
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test('Extend: the active subscription first, then one day with the reason; the approval answer picks the toast', async () => {
  let subscription = { id: 'sub-9', status: 'ACTIVE' };
  let extended = { pendingApproval: true };
  const { context, page, calls, errors } = await openCustomer({
    routes: {
      'GET /api/subscriptions/subscriber/s1/active': () => envelope(subscription),
      'POST /api/subscriptions/sub-9/quick-extend': () => envelope(extended),
    },
  });
  await page.click('#extend');
  await drawn(page, '.sheet');
  assert.deepEqual(await sheetShown(page), {
    title: 'Extend by 1 day',
    text: null,
    ok: 'Extend',
    fields: [
      {
        name: 'notes',
        label: 'Reason',
        tag: 'INPUT',
        attrs: ['placeholder=e.g. outage on 2 Nov'],
        required: true,
        value: '',
        options: undefined,
      },
    ],
  });
  await confirmSheet(page, { notes: '  Outage on 2 Nov ' });
  await waitToast(page, 'Sent for approval.');
  assert.deepEqual(actions(calls), [
    ['GET /api/subscriptions/subscriber/s1/active', null],
    ['POST /api/subscriptions/sub-9/quick-extend', { daysGranted: 1, notes: 'Outage on 2 Nov' }],
  ]);

  for (const [what, answer, toast] of [
    ['not pending', { pendingApproval: false }, 'Extended by 1 day.'],
    ['no approval field', {}, 'Extended by 1 day.'],
    ['no answer at all', null, 'Extended by 1 day.'],
  ]) {
    extended = answer;
    await page.click('#extend');
    await confirmSheet(page, { notes: 'x' });
    await waitToast(page, toast).catch(() => assert.fail(what));
    await page.waitForSelector('#extend:not([disabled])');
  }

  const before = calls.length;
  subscription = null;
  await page.click('#extend');
  await confirmSheet(page, { notes: 'x' }, { refused: true });
  await waitToast(page, 'This customer has no active subscription to extend.');
  await leaveRefused(page, { notes: 'x' });
  assert.deepEqual(actions(calls.slice(before)), [['GET /api/subscriptions/subscriber/s1/active', null]]);

  // A reason of blanks only is no reason: the sheet stays open and nothing is sent.
  await page.click('#extend');
  await page.fill('.sheet [name="notes"]', '   ');
  await page.click('.sheet button[type="submit"]');
  await page.waitForTimeout(100);
  assert.ok(await page.$('.sheet'), 'the sheet stays open');
  await page.click('.sheet [data-r="0"]');
  assert.equal(calls.length, before + 1);
  assert.equal(customerLoads(calls), 1, 'the screen is not drawn again');
  assert.deepEqual(errors, []);
  await context.close();
});

test('M-Pesa prompt: 1,500 sent as 1500 to 254…, checks 4 s apart, COMPLETED counts as paid, then a fresh screen', async () => {
  const held = gate();
  let checks = 0;
  const { context, page, calls, errors } = await openCustomer({
    init: shortWaits,
    routes: {
      'POST /api/payments/mpesa/stk-push': () => ({ body: { checkoutRequestId: 'ws_1', message: 'Sent' } }),
      'GET /api/payments/stk-status': async () => {
        checks += 1;
        if (checks === 2) await held.promise;
        if (checks === 3) return fail(502, 'Gateway down.');
        return {
          body: checks < 4 ? { status: 'WAITING', confirmed: false } : { status: 'COMPLETED', confirmed: false },
        };
      },
    },
  });
  await page.click('#stk');
  await drawn(page, '.sheet');
  assert.deepEqual(await sheetShown(page), {
    title: 'Send M-Pesa prompt',
    text: null,
    ok: 'Send',
    fields: [
      {
        name: 'amount',
        label: 'Amount (KES)',
        tag: 'INPUT',
        attrs: ['inputmode=numeric'],
        required: true,
        value: '',
        options: undefined,
      },
      {
        name: 'phone',
        label: 'Phone',
        tag: 'INPUT',
        attrs: ['type=tel'],
        required: true,
        value: '0712345678',
        options: undefined,
      },
    ],
  });
  await confirmSheet(page, { amount: '1,500', phone: '0722 000 111' });
  await waitToast(page, 'Prompt sent. Waiting for the customer…');

  // While the wait goes on the prompt button spins and is disabled; the others still work.
  await page.waitForFunction(() => document.querySelector('#stk').disabled && document.querySelector('#stk .spin'));
  assert.equal(await page.$eval('#cash', (b) => b.disabled), false);
  held.open();

  await waitToast(page, 'Payment received.');
  await page.waitForFunction(() => !document.querySelector('#stk').disabled);
  assert.deepEqual(actions(calls), [
    ['POST /api/payments/mpesa/stk-push', { subscriberId: 's1', amount: 1500, phone: '254722000111' }],
    ...Array.from({ length: 4 }, () => ['GET /api/payments/stk-status?checkoutId=ws_1', null]),
  ]);
  assert.equal(await page.evaluate(() => globalThis.__waits), 4, 'one 4 s wait before each check');
  assert.equal(customerLoads(calls), 2, 'paid: the screen is drawn again');
  assert.deepEqual(errors, []);
  await context.close();
});

test('M-Pesa prompt: 20 unpaid checks end quietly; no checkout id, no checks; unreadable amounts and phones send nothing', async () => {
  let pushed = { checkoutRequestId: 'ws_2' };
  const { context, page, calls, state, errors } = await openCustomer({
    init: shortWaits,
    customer: { ...CUSTOMER, phone: null },
    routes: {
      'POST /api/payments/mpesa/stk-push': () => ({ body: pushed }),
      'GET /api/payments/stk-status': () => ({ body: { status: 'WAITING', confirmed: false } }),
    },
  });
  await page.click('#stk');
  await page.waitForSelector('.sheet');
  assert.equal((await sheetShown(page)).fields[1].value, '', 'no phone on record: an empty phone field');
  await confirmSheet(page, { amount: 'KES 2 000', phone: '+254 711 222 333' });
  await page.waitForFunction(() => document.querySelector('#stk').disabled);
  await page.waitForFunction(() => !document.querySelector('#stk').disabled, null, { timeout: 10000 });
  const checks = calls.filter((c) => c.path.startsWith('/api/payments/stk-status'));
  assert.equal(checks.length, 20);
  assert.equal(await page.evaluate(() => globalThis.__waits), 20);
  assert.deepEqual(calls.find((c) => c.method === 'POST').body, {
    subscriberId: 's1',
    amount: 2000,
    phone: '254711222333',
  });
  assert.equal((await toastText(page)).text, 'Prompt sent. Waiting for the customer…', 'no message at the end');
  assert.equal(customerLoads(calls), 1);

  pushed = { message: 'Queued' };
  const before = calls.length;
  await page.click('#stk');
  await confirmSheet(page, { amount: '100', phone: '0711222333' });
  await page.waitForFunction(() => !document.querySelector('#stk').disabled);
  await page.waitForTimeout(100);
  assert.deepEqual(
    actions(calls.slice(before)).map((a) => a[0]),
    ['POST /api/payments/mpesa/stk-push'],
  );

  const sent = calls.length;
  for (const [amount, phone, message] of [
    ['15.50', '0711222333', 'Amounts are whole shillings. Leave out the cents.'],
    ['abc', '0711222333', 'Type the amount in digits, for example 1500.'],
    ['0', '0711222333', 'The amount must be at least KES 1.'],
    ['100000000', '0711222333', 'That amount is too large.'],
    ['100', 'phone', 'Type the phone number in digits.'],
  ]) {
    await page.click('#stk');
    await confirmSheet(page, { amount, phone }, { refused: true });
    await waitToast(page, message);
    assert.equal((await toastText(page)).cls, 'toast show bad');
    await leaveRefused(page, { amount, phone });
  }
  assert.equal(calls.length, sent, 'nothing unreadable is sent');

  // A refused prompt is an error toast, and no wait.
  await page.evaluate(() => {
    globalThis.__waits = 0;
  });
  state.routes['POST /api/payments/mpesa/stk-push'] = () => fail(400, 'Invalid phone number.');
  await page.click('#stk');
  await confirmSheet(page, { amount: '100', phone: '0711' }, { refused: true });
  await waitToast(page, 'Invalid phone number.');
  // The refusal is said in the sheet, which keeps what was typed.
  await leaveRefused(page, { amount: '100', phone: '0711' });
  await page.waitForFunction(() => !document.querySelector('#stk').disabled);
  assert.equal(await page.evaluate(() => globalThis.__waits), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

/** The payment wait's note as shown: its words, its clock and whether it offers to stop. */
const waitShown = (page) =>
  page.$eval('#stk-wait', (n) => ({
    words: n.querySelector('[role="status"]').textContent.trim(),
    clock: n.querySelector('.stk-clock')?.textContent ?? null,
    stop: !!n.querySelector('button[data-action="stopWait"]'),
    cls: n.className,
  }));

test('M-Pesa wait: a running count the person can stop, on the screen', async () => {
  const held = gate();
  const { context, page, calls, errors } = await openCustomer({
    init: shortWaits,
    routes: {
      'POST /api/payments/mpesa/stk-push': () => ({ body: { checkoutRequestId: 'ws_1' } }),
      'GET /api/payments/stk-status': async () => {
        await held.promise;
        return { body: { status: 'WAITING', confirmed: false } };
      },
    },
  });
  assert.equal(await page.$('#stk-wait'), null, 'no wait, no note');
  await page.click('#stk');
  await confirmSheet(page, { amount: '1500' });
  await page.waitForSelector('#stk-wait .stk-clock');
  const first = await waitShown(page);
  assert.equal(first.words, 'Waiting for Ann to enter their PIN…');
  assert.match(first.clock, /^0:0\d$/);
  assert.equal(first.stop, true);
  // The count runs while the customer has not answered.
  await page.waitForFunction((c) => document.querySelector('#stk-wait .stk-clock').textContent !== c, first.clock);
  await drawn(page, '#stk-wait');

  await page.click('#stk-wait button[data-action="stopWait"]');
  await page.waitForFunction(() => !document.querySelector('#stk').disabled);
  assert.deepEqual(await waitShown(page), {
    words: 'Stopped waiting. Not paid yet.',
    clock: null,
    stop: false,
    cls: 'note stk-wait warn',
  });
  const checks = calls.filter((c) => c.path.startsWith('/api/payments/stk-status')).length;
  held.open();
  await page.waitForTimeout(200);
  assert.equal(calls.filter((c) => c.path.startsWith('/api/payments/stk-status')).length, checks, 'no more checks');
  assert.equal((await waitShown(page)).words, 'Stopped waiting. Not paid yet.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('M-Pesa wait ends with a clear line: paid with amount and receipt, not paid yet, or could not check', async () => {
  const cases = [
    [
      'paid',
      { checkoutRequestId: 'ws_1' },
      () => ({ body: { status: 'COMPLETED', confirmed: true, mpesaReceiptNumber: 'QK7H2XY' } }),
      'Paid: KES 1,500, receipt QK7H2XY.',
      'note stk-wait good',
    ],
    [
      'unpaid',
      { checkoutRequestId: 'ws_1' },
      () => ({ body: { status: 'WAITING', confirmed: false } }),
      'Not paid yet. The customer can still pay from the prompt.',
      'note stk-wait warn',
    ],
    [
      'checks failing',
      { checkoutRequestId: 'ws_1' },
      () => fail(502, 'Gateway down.'),
      "Couldn't check the payment. Look at the customer's history later.",
      'note stk-wait warn',
    ],
    [
      'no checkout id',
      { message: 'Queued' },
      () => ({ body: { status: 'WAITING', confirmed: false } }),
      "Couldn't check the payment. Look at the customer's history later.",
      'note stk-wait warn',
    ],
  ];
  for (const [name, pushed, check, words, cls] of cases) {
    const { context, page, errors } = await openCustomer({
      init: shortWaits,
      routes: {
        'POST /api/payments/mpesa/stk-push': () => ({ body: pushed }),
        'GET /api/payments/stk-status': check,
      },
    });
    await page.click('#stk');
    await confirmSheet(page, { amount: '1,500' });
    await page.waitForFunction(
      () => document.querySelector('#stk-wait') && !document.querySelector('#stk-wait .stk-clock'),
      null,
      { timeout: 10000 },
    );
    await page.waitForFunction(() => !document.querySelector('#stk').disabled);
    assert.deepEqual(await waitShown(page), { words, clock: null, stop: false, cls }, name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test('Record cash: amount and receipt sent, "Recorded." and a fresh screen; a failure keeps the screen', async () => {
  let answer = () => ({ body: { id: 'p1', status: 'PENDING_APPROVAL' } });
  const { context, page, calls, errors } = await openCustomer({
    routes: { 'POST /api/payments/manual': () => answer() },
  });
  await page.click('#cash');
  await drawn(page, '.sheet');
  assert.deepEqual(await sheetShown(page), {
    title: 'Record cash payment',
    text: 'If your company requires it, this goes for approval first.',
    ok: 'Record',
    fields: [
      {
        name: 'amount',
        label: 'Amount (KES)',
        tag: 'INPUT',
        attrs: ['inputmode=numeric'],
        required: true,
        value: '',
        options: undefined,
      },
      { name: 'ref', label: 'Receipt number', tag: 'INPUT', attrs: [], required: true, value: '', options: undefined },
    ],
  });
  await confirmSheet(page, { amount: ' 1,500 ', ref: ' R-0451 ' });
  await waitToast(page, 'Recorded.');
  await page.waitForFunction(() => document.querySelector('#cash') && !document.querySelector('#cash').disabled);
  assert.deepEqual(actions(calls), [
    ['POST /api/payments/manual', { subscriberId: 's1', amount: 1500, providerRef: 'R-0451', provider: 'CASH' }],
  ]);
  assert.equal(customerLoads(calls), 2);

  await page.click('#cash');
  await confirmSheet(page, { amount: '1500.50', ref: 'R-1' }, { refused: true });
  await waitToast(page, 'Amounts are whole shillings. Leave out the cents.');
  await leaveRefused(page, { amount: '1500.50', ref: 'R-1' });
  // A receipt number of blanks only keeps the sheet open.
  await page.click('#cash');
  await page.fill('.sheet [name="amount"]', '1500');
  await page.fill('.sheet [name="ref"]', '   ');
  await page.click('.sheet button[type="submit"]');
  await page.waitForTimeout(100);
  assert.ok(await page.$('.sheet'), 'the sheet stays open');
  await page.click('.sheet [data-r="0"]');
  assert.equal(actions(calls).length, 1);

  answer = () => fail(409, 'Receipt R-0451 was already recorded.');
  await page.click('#cash');
  await confirmSheet(page, { amount: '1500', ref: 'R-0451' }, { refused: true });
  await waitToast(page, 'Receipt R-0451 was already recorded.');
  await leaveRefused(page, { amount: '1500', ref: 'R-0451' });
  await page.waitForSelector('#cash:not([disabled])');
  assert.equal(customerLoads(calls), 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('money is exact: "2OOO" is refused in the sheet, and each money action says what it will do', async () => {
  const { context, page, calls, errors } = await openCustomer({
    routes: {
      'POST /api/payments/manual': () => envelope({ id: 'p1' }),
      'GET /api/subscriptions/subscriber/s1/active': () => envelope({ id: 'sub-9' }),
      'POST /api/subscriptions/sub-9/quick-extend': () => envelope({}),
    },
  });
  const line = () => page.$eval('.sheet output.sheet-line', (o) => o.textContent);
  await page.click('#cash');
  await page.waitForSelector('.sheet');
  assert.equal(await line(), '', 'nothing said before an amount reads');
  await confirmSheet(page, { amount: '2OOO', ref: 'R-1' }, { refused: true });
  await waitToast(page, 'Type the amount in digits, for example 1500.');
  assert.equal(await line(), '');
  await page.fill('.sheet [name="amount"]', '2,000');
  assert.equal(await line(), 'Record KES 2,000 cash for Ann Wanjiru?');
  assert.equal(await page.$eval('.sheet output.sheet-line', (o) => o.getAttribute('aria-live')), 'polite');
  await drawn(page, '.sheet output.sheet-line');
  await page.click('.sheet button[type="submit"]');
  await waitToast(page, 'Recorded.');
  assert.deepEqual(
    calls.filter((c) => c.method === 'POST').map((c) => c.body.amount),
    [2000],
    'only the exact amount was sent',
  );

  await page.waitForSelector('#stk');
  await page.click('#stk');
  await page.fill('.sheet [name="amount"]', 'KES 1500');
  assert.equal(await line(), 'Ask Ann Wanjiru to pay KES 1,500 by M-Pesa on 254712345678?');
  await page.click('.sheet [data-r="0"]');
  await page.click('#extend');
  await page.waitForSelector('.sheet output.sheet-line');
  assert.equal(await line(), "Extend Ann Wanjiru's service by 1 day?");
  await page.click('.sheet [data-r="0"]');
  assert.deepEqual(errors, []);
  await context.close();
});

test('drafts: a sheet closed unsent opens again as it was left; sent, it opens empty; signing out drops it', async () => {
  const { context, page, errors } = await openCustomer({
    routes: { 'POST /api/payments/manual': () => envelope({ id: 'p1' }) },
  });
  await page.click('#cash');
  await page.fill('.sheet [name="amount"]', '1,500');
  await page.fill('.sheet [name="ref"]', 'R-9');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
  await page.click('#cash');
  await page.waitForSelector('.sheet');
  assert.equal(await page.inputValue('.sheet [name="amount"]'), '1,500');
  assert.equal(await page.inputValue('.sheet [name="ref"]'), 'R-9');
  await page.click('.sheet button[type="submit"]');
  await waitToast(page, 'Recorded.');
  await page.waitForSelector('#cash:not([disabled])');
  await page.click('#cash');
  await page.waitForSelector('.sheet');
  assert.equal(await page.inputValue('.sheet [name="amount"]'), '', 'a sent sheet leaves no draft');
  await page.click('.sheet [data-r="0"]');

  // The new ticket's draft keeps what was changed and the defaults of the rest.
  await page.click('#newt');
  await page.fill('.sheet [name="subject"]', 'No internet');
  await page.fill('.sheet [name="description"]', 'Since the storm.');
  await page.click('.sheet [data-r="0"]');
  await page.click('#newt');
  await page.waitForSelector('.sheet');
  assert.equal(await page.inputValue('.sheet [name="subject"]'), 'No internet');
  assert.equal(await page.inputValue('.sheet [name="priority"]'), 'MEDIUM');
  assert.equal(await page.inputValue('.sheet [name="description"]'), 'Since the storm.');
  await page.click('.sheet [data-r="0"]');
  await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
  await page.evaluate(async () => {
    const { endSession, holdSession } = await import('/lib/session.js');
    const { readDraft } = await import('/lib/drafts.js');
    const me = (await import('/lib/session.js')).me;
    endSession();
    holdSession(me);
    globalThis.__left = readDraft('ticket-new:s1');
  });
  assert.equal(await page.evaluate(() => globalThis.__left), null, 'signing out drops the drafts');
  assert.deepEqual(errors, []);
  await context.close();
});

test('New ticket: the technician choice only with the assign right; details default to the subject', async () => {
  const NO_ASSIGN = ALL.filter((p) => p !== 'HELPDESK:TICKETS:ASSIGN');
  let made = { id: 'n1', ticketNumber: 'T-9', status: 'NEW' };
  const routes = {
    'POST /api/tickets': () => envelope(made),
    'GET /api/subscribers/technicians': () =>
      envelope([
        { id: 7, name: 'Hassan Juma' },
        { id: 8, name: 'Victor Omondi' },
      ]),
  };
  const one = await openCustomer({ perms: NO_ASSIGN, customer: { ...CUSTOMER, id: 101 }, routes });
  await one.page.click('#newt');
  await drawn(one.page, '.sheet');
  assert.deepEqual(await sheetShown(one.page), {
    title: 'New ticket',
    text: null,
    ok: 'Create',
    fields: [
      {
        name: 'subject',
        label: "What's wrong?",
        tag: 'INPUT',
        attrs: ['placeholder=e.g. No internet, LOS red'],
        required: true,
        value: '',
        options: undefined,
      },
      {
        name: 'priority',
        label: 'Priority',
        tag: 'SELECT',
        attrs: [],
        required: false,
        value: 'MEDIUM',
        options: ['CRITICAL:Critical', 'HIGH:High', 'MEDIUM:Medium', 'LOW:Low'],
      },
      {
        name: 'description',
        label: 'Details',
        tag: 'TEXTAREA',
        attrs: [],
        required: false,
        value: '',
        options: undefined,
      },
    ],
  });
  await confirmSheet(one.page, { subject: ' No internet ' });
  await waitToast(one.page, 'Ticket T-9 created.');
  await one.page.waitForFunction(() => !document.querySelector('#newt').disabled);
  assert.deepEqual(actions(one.calls), [
    [
      'POST /api/tickets',
      {
        subject: 'No internet',
        description: 'No internet',
        priority: 'MEDIUM',
        category: 'TECHNICAL_SUPPORT',
        source: 'PHONE',
        subscriberId: 101,
        assignedToId: null,
      },
    ],
  ]);
  assert.equal(customerLoads(one.calls), 2);
  assert.deepEqual(one.errors, []);
  await one.context.close();

  const two = await openCustomer({ routes });
  await two.page.click('#newt');
  await drawn(two.page, '.sheet');
  const tech = (await sheetShown(two.page)).fields[2];
  assert.deepEqual(
    [tech.name, tech.label, tech.value, tech.options],
    ['tech', 'Send technician', '', [':Not now', '7:Hassan Juma', '8:Victor Omondi']],
  );
  await confirmSheet(two.page, {
    subject: 'LOS red',
    priority: 'CRITICAL',
    tech: '8',
    description: 'Two neighbours down too.',
  });
  made = { id: 'n2' };
  await waitToast(two.page, 'Ticket T-9 created.');
  await two.page.waitForFunction(() => !document.querySelector('#newt').disabled);
  await two.page.click('#newt');
  await confirmSheet(two.page, { subject: 'Again' });
  await waitToast(two.page, 'Ticket  created.');
  assert.deepEqual(
    actions(two.calls).map(([p, b]) => [p, b && b.assignedToId, b && b.description, b && b.priority]),
    [
      ['GET /api/subscribers/technicians', null, null, null],
      ['POST /api/tickets', 8, 'Two neighbours down too.', 'CRITICAL'],
      ['GET /api/subscribers/technicians', null, null, null],
      ['POST /api/tickets', null, 'Again', 'MEDIUM'],
    ],
  );

  // A technician list that cannot be had leaves the choice out; Cancel sends nothing.
  routes['GET /api/subscribers/technicians'] = () => fail();
  await two.context.close();
  const three = await openCustomer({ routes });
  await three.page.click('#newt');
  await three.page.waitForSelector('.sheet');
  assert.deepEqual(
    (await sheetShown(three.page)).fields.map((f) => f.name),
    ['subject', 'priority', 'description'],
  );
  await three.page.click('.sheet [data-r="0"]');
  await three.page.waitForSelector('.sheet-backdrop', { state: 'detached' });
  assert.deepEqual(
    actions(three.calls).map((a) => a[0]),
    ['GET /api/subscribers/technicians'],
  );
  assert.deepEqual([...two.errors, ...three.errors], []);
  await three.context.close();
});

test('New ticket: a failed send keeps the sheet with what was typed; an expired session returns here after sign-in', async () => {
  let answer = () => 'abort';
  const signInAs = (userId) => () =>
    envelope({ token: 'tok-2', userId, email: 'ann@acme.test', tenantCode: 'ACME', permissions: ALL });
  const routes = {
    'POST /api/tickets': () => answer(),
    'GET /api/subscribers/technicians': () => envelope([]),
    'GET /api/tickets': () => envelope([]),
    'POST /api/auth/login': signInAs('u1'),
  };
  const { context, page, calls, errors } = await openCustomer({ routes });
  const typed = { subject: 'No internet', priority: 'HIGH', description: 'Since the storm.' };
  await page.click('#newt');
  await confirmSheet(page, typed, { refused: true });
  await page.waitForSelector('.sheet #sheet-msg');
  assert.equal(
    await page.$eval('.sheet #sheet-msg', (e) => e.textContent),
    "Can't reach Norvane. Check your connection.",
  );
  for (const [name, value] of Object.entries(typed))
    assert.equal(await page.inputValue(`.sheet [name="${name}"]`), value);

  // The service answers now: the same sheet sends what it holds, and closes.
  answer = () => envelope({ id: 'n1', ticketNumber: 'T-1' });
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
  await waitToast(page, 'Ticket T-1 created.');
  const posts = calls.filter((c) => c.path === '/api/tickets').map((c) => [c.body.subject, c.body.priority]);
  assert.deepEqual(posts, [
    ['No internet', 'HIGH'],
    ['No internet', 'HIGH'],
  ]);

  // The session has expired meanwhile: signed in again, the same person is back on this customer.
  answer = () => ({ status: 401, body: '' });
  await page.waitForSelector('#newt:not([disabled])');
  await page.click('#newt');
  await confirmSheet(page, { subject: 'Again' });
  await page.waitForSelector('#lf');
  assert.equal((await toastText(page)).text, 'Please sign in again.');
  await page.fill('input[name="tenant"]', 'ACME');
  await page.fill('input[name="email"]', 'ann@acme.test');
  await page.fill('input[name="password"]', 'pw');
  await page.click('#lf button[type="submit"]');
  await page.waitForFunction(() => location.hash === '#/customer?id=s1');
  await page.waitForSelector('.screen main .card.stack .cust-name');

  // Another person signing in after a refused session starts on their own first tab.
  routes['POST /api/auth/login'] = signInAs('u2');
  await page.click('#newt');
  await confirmSheet(page, { subject: 'Again' });
  await page.waitForSelector('#lf');
  await page.fill('input[name="password"]', 'pw');
  await page.click('#lf button[type="submit"]');
  await page.waitForSelector('nav.tabs a.on[href="#/tickets"]');
  assert.equal(await page.evaluate(() => location.hash), '#/');
  assert.deepEqual(errors, []);
  await context.close();
});

test('Call hands the tel: link to the desktop', async () => {
  const { context, page, errors } = await openCustomer({
    init: () => {
      globalThis.__opened = [];
      globalThis.__hostBridge = {
        openLink: (u) => {
          globalThis.__opened.push(u);
          return Promise.resolve();
        },
      };
    },
  });
  await page.click('[data-url^="tel:"]');
  assert.deepEqual(await page.evaluate(() => globalThis.__opened), ['tel:0712345678']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the real road, against the fake service: find Lilian, record cash, open a ticket that then shows here', async () => {
  const fake = await startFakeService({ port: 0 });
  const road = await startSession({ service: fake.origin });
  try {
    const { context, page, errors } = await openApp(road);
    await page.fill('input[name="tenant"]', 'acme');
    await page.fill('input[name="email"]', 'support@acme.test');
    await page.fill('input[name="password"]', 'vexa');
    await page.click('#lf button[type="submit"]');
    await page.waitForSelector('nav.tabs a[href="#/customers"]');
    await page.click('nav.tabs a[href="#/customers"]');
    await page.waitForSelector('#sf');
    await page.keyboard.type('moraa');
    await page.click('#res a.row');
    await drawn(page, 'main .tiles');
    const shown = await screen(page);
    assert.equal(shown.title, 'Lilian Moraa');
    assert.deepEqual(shown.tiles[1], ['small: Connection', 'b.warn: No internet']);
    assert.deepEqual(shown.tickets, ['#/ticket?from=%23%2Fcustomer%3Fid%3Ds-1004&id=t4']);

    await page.click('#cash');
    await confirmSheet(page, { amount: 'KES 2,500', ref: 'R-77' });
    await waitToast(page, 'Recorded.');
    await page.waitForSelector('#newt:not([disabled])');
    await page.click('#newt');
    await confirmSheet(page, { subject: 'Slow in the evening', tech: 'u-tech2' });
    await waitToast(page, 'Ticket T-2304 created.');
    await page.waitForFunction(
      () => document.querySelectorAll('main > .card.list:not(.timeline) > a.row').length === 2,
    );
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    await road.close();
    await fake.close();
  }
});
