// The desktop notices' rules in Node: who hears of what, what is new and told once,
// grouping and texts, and the watcher's looks against the demo backend.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const kept = new Map();
globalThis.localStorage = {
  getItem: (k) => (kept.has(k) ? kept.get(k) : null),
  setItem: (k, v) => kept.set(k, String(v)),
  removeItem: (k) => kept.delete(k),
};

const {
  KINDS,
  activeKinds,
  bounded,
  news,
  nextLookIn,
  noticeId,
  notices,
  paymentNotice,
  present,
  seenOnScreen,
  switchedOn,
} = await import('../../web/rules/notify.js');
const { setLanguage } = await import('../../web/lib/lang.js');
const { holdSession, endSession } = await import('../../web/lib/session.js');
const { api } = await import('../../web/api.js');
const { DEMO_PERMISSIONS } = await import('../../web/demo.js');
const watcher = await import('../../web/lib/watcher.js');
const { serviceTime } = await import('../../web/lib/text.js');

const NOW = Date.parse('2026-03-02T09:00:00Z');
const at = (offsetMs) => serviceTime(NOW + offsetMs);
const MIN = 60000;
const kind = (id) => KINDS.find((k) => k.id === id);
const job = (id, more = {}) => ({ id, ticketNumber: 'T-' + id, subject: 'Fix ' + id, status: 'NEW', ...more });

test('rights and switches decide the kinds; own work is on by default, office kinds off', () => {
  const none = { jobs: false, queue: false, sales: false, approve: false, network: false };
  const ids = (may, settings = null) => activeKinds({ ...none, ...may }, settings).map((k) => k.id);
  assert.deepEqual(ids({ jobs: true }), ['job-assigned', 'job-due']);
  assert.deepEqual(ids({ sales: true }), ['lead-due']);
  assert.deepEqual(ids({ customers: true }), ['payment']);
  assert.deepEqual(ids({ queue: true, approve: true, network: true }), []);
  assert.deepEqual(ids({ queue: true }, { 'ticket-new': true }), ['ticket-new']);
  assert.deepEqual(ids({ network: true }, { 'alert-error': true, 'los-port': true }), ['alert-error', 'los-port']);
  // A switch never gives what the rights do not.
  assert.deepEqual(ids({ jobs: true }, { 'job-due': false, 'ticket-new': true }), ['job-assigned']);
  assert.equal(switchedOn('nonsense', {}), false);
  assert.equal(switchedOn('job-assigned', { 'job-assigned': 'yes' }), true);
});

test('new things are told once: the first look is the baseline, later looks tell only what came since', () => {
  const k = kind('job-assigned');
  const look = (items, told, when) => news(k, present(k.id, items, when, { userId: 'u-tech' }), told, when);
  const first = look([job('t1'), job('t2')], null, NOW);
  assert.deepEqual(first.fresh, []);
  assert.deepEqual(Object.keys(first.told).sort(), ['t1', 't2']);
  const second = look([job('t1'), job('t2'), job('t9')], first.told, NOW + MIN);
  assert.deepEqual(
    second.fresh.map((n) => n.key),
    ['t9'],
  );
  const third = look([job('t1'), job('t9')], second.told, NOW + 2 * MIN);
  assert.deepEqual(third.fresh, []);
  // Nobody is told of what they did themselves.
  const own = look([job('t1'), job('t2'), job('t9'), job('t10', { assignedById: 'u-tech' })], third.told, NOW);
  assert.deepEqual(own.fresh, []);
});

test('conditions are told at first sight, and again once they clear and come back', () => {
  const k = kind('los-port');
  const dark = (n, port = '0/1/4') =>
    Array.from({ length: n }, (_, i) => ({ oltName: 'OLT-A', ponPort: port, linkedSubscriberName: 'C' + i }));
  const look = (items, told) => news(k, present(k.id, items, NOW, null), told, NOW);
  const first = look([...dark(3), ...dark(2, '0/1/5')], null);
  assert.deepEqual(
    first.fresh.map((n) => [n.key, n.item.count]),
    [['OLT-A 0/1/4', 3]],
  );
  assert.deepEqual(look(dark(4), first.told).fresh, []);
  const cleared = look(dark(1), first.told);
  assert.deepEqual(cleared.told, {});
  assert.equal(look(dark(3), cleared.told).fresh.length, 1);
});

test('which things count for each kind', () => {
  const cases = [
    ['job-due', [job('a', { slaDueAt: at(20 * MIN) })], ['a']],
    ['job-due', [job('a', { slaDueAt: at(31 * MIN) })], []],
    ['job-due', [job('a', { slaDueAt: at(-5 * MIN) })], []],
    ['job-due', [job('a', { slaDueAt: at(10 * MIN), status: 'IN_PROGRESS' })], []],
    ['ticket-new', [job('a'), job('b', { status: 'RESOLVED' })], ['a']],
    ['ticket-overdue', [job('a', { overdue: true }), job('b', { overdue: false })], ['a']],
    [
      'lead-due',
      [
        { id: 'l1', nextFollowUpAt: at(3 * 3600000) },
        { id: 'l2', nextFollowUpAt: at(48 * 3600000) },
      ],
      ['l1'],
    ],
    ['lead-due', [{ id: 'l3', followUpOverdue: true, nextFollowUpAt: at(-48 * 3600000) }], ['l3']],
    ['lead-due', [{ id: 'l4', stage: 'WON', followUpOverdue: true }], []],
    ['approval-new', [{ id: 'a1' }, { id: 'a2', requestedById: 'me' }], ['a1']],
    [
      'alert-error',
      [
        { id: 'x', severity: 'ERROR' },
        { id: 'y', severity: 'WARNING' },
      ],
      ['x'],
    ],
    ['alert-error', 'not a list', []],
  ];
  for (const [id, items, want] of cases) {
    const got = present(id, items, NOW, { userId: 'me' }).map((n) => n.item.id);
    assert.deepEqual(got, want, `${id} ${JSON.stringify(items)}`);
  }
});

test('one thing opens itself; several arrive as one grouped notice that opens the list', () => {
  const fresh = (...items) => items.map((item) => ({ key: String(item.id), item }));
  const cases = [
    [
      'job-assigned',
      fresh(job('t1', { subscriberName: 'Felix Barasa' })),
      [
        {
          id: 'job-assigned:t1',
          title: 'New job: T-t1',
          body: 'Fix t1 · Felix Barasa',
          route: '#/ticket?id=t1',
          priority: 'normal',
        },
      ],
    ],
    [
      'job-assigned',
      fresh(job('t1'), job('t2'), job('t3')),
      [
        {
          id: 'job-assigned:group',
          title: '3 new jobs',
          body: 'T-t1, T-t2, T-t3',
          route: '#/jobs',
          priority: 'normal',
        },
      ],
    ],
    [
      'job-due',
      fresh(job('t1', { slaDueAt: at(25 * MIN) })),
      [
        {
          id: 'job-due:t1',
          title: 'Job due in 25 min: T-t1',
          body: 'Not started · Fix t1',
          route: '#/ticket?id=t1',
          priority: 'high',
        },
      ],
    ],
    [
      'ticket-new',
      fresh(job('t1'), job('t2')),
      [{ id: 'ticket-new:group', title: '2 new tickets', body: 'T-t1, T-t2', route: '#/tickets', priority: 'normal' }],
    ],
    [
      'approval-new',
      fresh({ id: 'a1', actionLabel: 'Match payment', targetLabel: 'Joy', requestedByName: 'Beatrice' }),
      [
        {
          id: 'approval-new:a1',
          title: 'Approval waiting: Match payment',
          body: 'Joy · asked by Beatrice',
          route: '#/approvals',
          priority: 'normal',
        },
      ],
    ],
    [
      'lead-due',
      fresh({ id: 'l2', fullName: 'Moses Langat', leadNumber: 'L-117', followUpOverdue: true }),
      [
        {
          id: 'lead-due:l2',
          title: 'Follow-up overdue: Moses Langat',
          body: 'L-117',
          route: '#/sales',
          priority: 'normal',
        },
      ],
    ],
    [
      'alert-error',
      fresh({ id: 'al1', message: 'OLT-RUA-02 down' }),
      [
        {
          id: 'alert-error:al1',
          title: 'Monitoring error',
          body: 'OLT-RUA-02 down',
          route: '#/admin',
          priority: 'urgent',
        },
      ],
    ],
    [
      'los-port',
      [
        { key: 'OLT-A 0/1/4', item: { key: 'OLT-A 0/1/4', count: 3, names: 'A, B, C' } },
        { key: 'OLT-B 0/2/1', item: { key: 'OLT-B 0/2/1', count: 5, names: 'D, E, F…' } },
      ],
      [
        {
          id: 'los-port:OLT-A-0-1-4',
          title: 'No light on OLT-A 0/1/4',
          body: '3 optical terminals without light: A, B, C',
          route: '#/admin',
          priority: 'urgent',
        },
        {
          id: 'los-port:OLT-B-0-2-1',
          title: 'No light on OLT-B 0/2/1',
          body: '5 optical terminals without light: D, E, F…',
          route: '#/admin',
          priority: 'urgent',
        },
      ],
    ],
  ];
  for (const [id, items, want] of cases) assert.deepEqual(notices(id, items, NOW), want, id);
  assert.deepEqual(notices('job-assigned', [], NOW), []);
  assert.equal(noticeId('x'.repeat(80) + ' <b>').length, 64);
  assert.match(noticeId('a b/c'), /^[A-Za-z0-9._:-]+$/);
});

test("notices read in the person's language: counts, a paid prompt and a dark port", (t) => {
  t.after(() => setLanguage('en'));
  const fresh = (...items) => items.map((item) => ({ key: String(item.id), item }));
  const words = (list) => list.map((n) => [n.title, n.body]);
  const port = [{ key: 'OLT-A 0/1/4', item: { key: 'OLT-A 0/1/4', count: 1, names: 'Joy' } }];
  const paid = () => [paymentNotice({ checkoutId: 'ws_1', subscriberId: 's-1', name: 'Joy', amount: 'KES 2,000' })];
  const cases = [
    ['en', () => notices('job-assigned', fresh(job('t1'), job('t2')), NOW), [['2 new jobs', 'T-t1, T-t2']]],
    ['sw', () => notices('job-assigned', fresh(job('t1'), job('t2')), NOW), [['Kazi 2 mpya', 'T-t1, T-t2']]],
    ['en', () => notices('ticket-overdue', fresh(job('t1')), NOW), [['Ticket overdue: T-t1', 'Fix t1']]],
    [
      'sw',
      () => notices('ticket-overdue', fresh(job('t1'), job('t2'), job('t3')), NOW),
      [['Tiketi 3 zimepita muda', 'T-t1, T-t2, T-t3']],
    ],
    [
      'sw',
      () => notices('job-due', fresh(job('t1', { slaDueAt: at(25 * MIN) })), NOW),
      [['Kazi inatakiwa baada ya dak 25: T-t1', 'Haijaanzwa · Fix t1']],
    ],
    ['en', paid, [['Payment received', 'KES 2,000 · Joy']]],
    ['sw', paid, [['Malipo yamepokelewa', 'KES 2,000 · Joy']]],
    [
      'en',
      () => notices('los-port', port, NOW),
      [['No light on OLT-A 0/1/4', '1 optical terminal without light: Joy']],
    ],
    ['sw', () => notices('los-port', port, NOW), [['Hakuna mwanga kwenye OLT-A 0/1/4', 'ONU 1 haina mwanga: Joy']]],
    [
      'sw',
      () =>
        notices('approval-new', fresh({ id: 'a1', actionLabel: 'Match payment', requestedByName: 'Beatrice' }), NOW),
      [['Inasubiri idhini: Match payment', 'imeombwa na Beatrice']],
    ],
  ];
  for (const [code, make, want] of cases) {
    setLanguage(code);
    assert.deepEqual(words(make()), want, `${code} ${want[0][0]}`);
  }
});

test('nothing is told about what the focused window already shows', () => {
  const single = { route: '#/ticket?id=t1' };
  assert.equal(seenOnScreen('job-assigned', single, { focused: true, route: 'jobs' }), true);
  assert.equal(seenOnScreen('job-assigned', single, { focused: false, route: 'jobs' }), false);
  assert.equal(seenOnScreen('job-assigned', single, { focused: true, route: 'ticket?id=t1' }), true);
  assert.equal(seenOnScreen('job-assigned', single, { focused: true, route: 'ticket?id=t2' }), false);
  assert.equal(seenOnScreen('approval-new', single, { focused: true, route: 'admin' }), true);
});

test('what was told stays bounded, newest kept; failed looks wait longer, at most 15 minutes', () => {
  const told = Object.fromEntries(Array.from({ length: 250 }, (_, i) => ['k' + i, i]));
  const kept = bounded(told);
  assert.equal(Object.keys(kept).length, 200);
  assert.ok(Object.hasOwn(kept, 'k249') && !Object.hasOwn(kept, 'k49'));
  assert.deepEqual(
    [0, 1, 2, 3, 5, 40].map((n) => nextLookIn(n) / MIN),
    [1, 2, 4, 8, 15, 15],
  );
});

test('the watcher asks nothing with nobody signed in, and tells a job assigned on the service once', async (t) => {
  const told = [];
  watcher.deliverTo((n) => told.push(n));
  const asked = [];
  const real = api.techDashboard;
  api.techDashboard = () => {
    asked.push('jobs');
    return real();
  };
  t.after(() => {
    api.techDashboard = real;
    endSession();
  });

  endSession();
  assert.equal(await watcher.lookOnce(), true);
  assert.deepEqual(asked, []);

  // The demo watches only when the person opted in.
  const tech = { token: 't', tenant: 'DEMO', userId: 'u-tech', role: 'tech', perms: [...DEMO_PERMISSIONS.tech] };
  holdSession(tech);
  assert.equal(watcher.isWatching(), false);
  watcher.keepSettings({ demo: true });
  assert.equal(watcher.isWatching(), true);

  assert.equal(await watcher.lookOnce(), true);
  assert.deepEqual(asked, ['jobs']);
  const before = told.length; // the first look only learns what is there (jobs due soon may speak)
  assert.ok(told.every((n) => n.id.startsWith('job-due:')));

  const made = await api.newTicket({ subject: 'Splice at FAT-9', assignedToId: 'u-tech', priority: 'HIGH' });
  await watcher.lookOnce();
  assert.deepEqual(told.slice(before), [
    {
      id: `job-assigned:${made.id}`,
      title: `New job: ${made.ticketNumber}`,
      body: 'Splice at FAT-9',
      route: `#/ticket?id=${made.id}`,
      priority: 'normal',
    },
  ]);
  // Told once, also after a restart: what was told is kept per person.
  const afterFirst = told.length;
  holdSession(null);
  holdSession({ ...tech });
  await watcher.lookOnce();
  assert.equal(told.length, afterFirst);
  assert.ok(JSON.parse(kept.get('nvt.notified'))[watcher.personKey(tech)]['job-assigned'][made.id] > 0);

  // Switched off: no request for it at all.
  watcher.keepSettings({ demo: true, 'job-assigned': false, 'job-due': false, payment: false });
  assert.equal(watcher.isWatching(), false);
  const n = asked.length;
  await watcher.lookOnce();
  assert.equal(asked.length, n);
});

test("a prompt's payment is told once the person left the customer's screen, once", async (t) => {
  const told = [];
  watcher.deliverTo((n) => told.push(n));
  const answers = [
    { status: 'WAITING', confirmed: false },
    { status: 'COMPLETED', confirmed: true },
  ];
  const asked = [];
  const real = api.stkStatus;
  api.stkStatus = async (id) => {
    asked.push(id);
    return answers.length > 1 ? answers.shift() : answers[0];
  };
  t.after(() => {
    api.stkStatus = real;
    endSession();
  });
  const seller = {
    token: 't',
    tenant: 'DEMO',
    userId: 'u-support',
    role: 'support',
    perms: [...DEMO_PERMISSIONS.support],
  };
  holdSession(seller);
  watcher.keepSettings({ demo: true, 'ticket-new': false, 'ticket-overdue': false });
  watcher.watchPayment({ checkoutId: 'ws_1', subscriberId: 's-1002', name: 'Joy Wairimu', amount: 'KES 2,000' });
  watcher.watchPayment({ checkoutId: 'ws_2', subscriberId: 's-1003', name: 'Dennis Kibet', amount: 'KES 500' });
  // The screen saw this one itself.
  watcher.paymentSeen('ws_2');

  await watcher.lookOnce();
  assert.deepEqual(told, []);
  await watcher.lookOnce();
  assert.deepEqual(told, [
    {
      id: 'payment:ws_1',
      title: 'Payment received',
      body: 'KES 2,000 · Joy Wairimu',
      route: '#/customer?id=s-1002',
      priority: 'normal',
    },
  ]);
  await watcher.lookOnce();
  assert.equal(told.length, 1);
  assert.deepEqual(asked, ['ws_1', 'ws_1']);
});

test('a clicked notice opens only a route of the app', () => {
  for (const good of ['#/jobs', '#/ticket?id=t3', '#/customer?id=s-1002'])
    assert.equal(watcher.routeToOpen(good), good);
  for (const bad of [
    '',
    '#/',
    'https://x.test/#/jobs',
    '#/Jobs',
    '#/ticket?id=<b>',
    '#/jobs/..',
    42,
    null,
    '#/a' + 'b'.repeat(200),
  ]) {
    assert.equal(watcher.routeToOpen(bad), null, String(bad));
  }
});
