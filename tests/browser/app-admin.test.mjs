// The admin overview and the approvals screen: what each set of rights asks for and
// draws, the network card, deciding requests, failures, and hostile service data.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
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

const ALL = ['BILLING:APPROVALS:VIEW', 'REPORTS:REVENUE:VIEW', 'SYSTEM:DASHBOARD:VIEW', 'NETWORK:DEVICE:VIEW'];
const SUMMARY = {
  todayRevenue: 148300,
  paymentsToday: 74,
  unmatchedPayments: 2,
  activeSubscribers: 1284,
  onlineSubscribers: 1171,
  expiringSoon: 96,
  onusLos: 3,
  devicesOnline: 6,
  devicesOffline: 0,
  oltsOnline: 4,
  oltsTotal: 4,
};
// Noon in the service's zone is the same calendar day in any zone the tests run in.
const LONG_AGO = '2024-03-05T12:00:00';
const request = (id, actionType, over = {}) => ({
  id,
  actionType,
  actionLabel: null,
  targetLabel: 'Target ' + id,
  requestedByName: 'Bea',
  reason: null,
  createdAt: LONG_AGO,
  ...over,
});
const REQUESTS = [
  request('r1', 'MATCH_PAYMENT'),
  request('r2', 'EXTEND_SUBSCRIPTION'),
  request('r3', 'SUSPEND_SUBSCRIBER'),
];
const ADMIN_PATHS = /^\/api\/(dashboard|approvals|network-devices)[/?]/;

/** A stand-in ACME service for a person holding `perms`; each answer replaceable by route. */
function adminService({
  perms = ALL,
  summary = SUMMARY,
  approvals = REQUESTS,
  alerts = [],
  onus = [],
  over = {},
} = {}) {
  return acmeService({
    'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: perms } }),
    'GET /api/dashboard/summary': () => envelope(summary),
    'GET /api/approvals': () => envelope({ content: approvals, totalElements: approvals.length, number: 0, size: 50 }),
    'GET /api/network-devices/monitoring/alerts': () => envelope({ count: alerts.length, alerts }),
    'GET /api/network-devices/onus': () => envelope({ content: onus, totalElements: onus.length }),
    ...over,
  });
}

function openAdmin({ hash = '#/admin', perms = ALL, me = {}, ...service } = {}) {
  const storage = { 'nvt.session': acmeSession({ name: 'Ann Admin', perms, ...me }) };
  return openApp(session, { hash, storage, service: adminService({ perms, ...service }) });
}

const adminCalls = (calls) =>
  calls
    .filter((c) => ADMIN_PATHS.test(c.path))
    .map((c) => `${c.method} ${c.path}`)
    .sort();

/** Everything the overview shows, read back from the page. */
const overview = (page) =>
  page.evaluate(() => {
    const head = document.querySelector('.screen > header.dark-head');
    const link = head.querySelector('.kv .hdr-actions a');
    const takings = head.querySelector(':scope > .stack');
    return {
      who: head.querySelector('.kv > span > small').textContent,
      today: head.querySelector('.kv > span > b').textContent,
      approve: link && [link.className, link.getAttribute('href'), link.textContent],
      so: head.querySelector('.hdr-actions > button#so')?.getAttribute('aria-label') ?? null,
      takings:
        takings && [...takings.children].map((e) => `${e.tagName.toLowerCase()}.${e.className}: ${e.textContent}`),
      tiles: [...document.querySelectorAll('main.content > .tiles > .tile')].map((t) => [
        t.querySelector('small').textContent,
        t.querySelector('b').textContent,
        t.querySelector('b').className,
      ]),
      section: document.querySelector('main.content > h2.section')?.textContent ?? null,
      network: [...document.querySelectorAll('main.content > .card.list > *')].map((r) =>
        r.matches('div.row')
          ? [
              r.querySelector(':scope > .dot').className,
              r.querySelector('.grow > b').textContent,
              (r.querySelector('.grow > small') || r.querySelector(':scope > small'))?.textContent ?? null,
            ]
          : [r.tagName.toLowerCase(), r.className, r.textContent],
      ),
      tab: document.querySelector('nav.tabs a.on')?.getAttribute('href') ?? null,
    };
  });

const cards = (page) =>
  page.$$eval('main.content > .card.stack', (cs) =>
    cs.map((c) => ({
      tag: [c.querySelector('.kv > .tag').className, c.querySelector('.kv > .tag').textContent],
      by: c.querySelector('.kv > small.muted').textContent,
      target: c.querySelector(':scope > b').textContent,
      reason: c.querySelector(':scope > small.muted')?.textContent ?? null,
      buttons: [...c.querySelectorAll('.row2 > button')].map((b) => [
        b.className,
        b.textContent,
        b.dataset.rej ?? b.dataset.ok,
      ]),
    })),
  );

const NO_NETWORK = [['p', 'muted center pad', 'No network access on your account.']];

test("the demo admin's day, then approving one request leaves the other two", async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'admin');
  await page.waitForSelector('nav.tabs');
  await page.click('nav.tabs a[href="#/admin"]');
  // Jobs has a dark header with buttons too: wait for the overview's own link.
  await drawn(page, '.dark-head .hdr-actions a.warnbtn');
  const day = await overview(page);
  assert.deepEqual(day, {
    who: 'Sample Fibre · Sample Admin',
    today: 'Today',
    approve: ['btn small warnbtn', '#/approvals', '3 to approve'],
    so: 'Sign out',
    takings: ['small.: Collected today', 'span.big-num: KES 148,300', 'small.goodtext: 74 payments · 2 unmatched'],
    tiles: [
      ['Active subscribers', '1,284', ''],
      ['Online now', '1,171', ''],
      ['Expiring in 7 days', '96', 'warn'],
      ['ONUs without light', '3', 'bad'],
    ],
    section: 'Network',
    network: [
      ['dot bad', 'OLT-RUA-02 0/1/4: 3 ONUs LOS', 'Felix Barasa, Naomi Wafula, George Odhiambo'],
      ['dot bad', 'OLT-RUA-02 port 0/1/4: 3 ONUs lost light', day.network[1][2]],
      ['dot warn', 'Hotspot AP Kasarani Mall: CPU 92%', day.network[2][2]],
      ['dot good', '6 routers online · 4/4 OLTs', null],
    ],
    tab: '#/admin',
  });
  assert.match(day.network[1][2], /^(\d\d:\d\d|\d{1,2} \w{3})$/, 'alert time');

  await page.click('.hdr-actions a.warnbtn');
  await drawn(page, 'p.hint');
  assert.equal(await page.$eval('header.bar h1', (e) => e.textContent), 'Waiting for you');
  assert.equal(await page.$eval('header.bar a.iconbtn', (a) => a.getAttribute('href')), '#/admin');
  assert.equal(await page.$('nav.tabs'), null);
  assert.equal(await page.$eval('p.hint', (e) => e.textContent), 'Changes staff made that need a second person.');
  const before = await cards(page);
  assert.deepEqual(
    before.map((c) => [c.tag, c.target, c.reason]),
    [
      [['tag warn', 'Match payment'], 'Joy Wairimu', 'KES 2,000 cash at the office, receipt #0451'],
      [['tag', 'Extend subscription'], 'Dennis Kibet', '1 free day: outage on 2 Nov'],
      [['tag bad', 'Suspend subscriber'], 'Account SF0099', 'Abuse report from upstream'],
    ],
  );
  assert.match(before[0].by, /^Beatrice \(support\) · \S/);
  assert.deepEqual(before[0].buttons, [
    ['btn ghost', 'Reject', 'a1'],
    ['btn', 'Approve', 'a1'],
  ]);

  await page.click('button[data-ok="a1"]');
  await page.waitForFunction(() => document.querySelectorAll('main.content > .card.stack').length === 2);
  assert.deepEqual(
    (await cards(page)).map((c) => c.target),
    ['Dennis Kibet', 'Account SF0099'],
  );
  assert.deepEqual(await toastText(page), { text: 'Approved.', cls: 'toast show' });
  await page.click('header.bar a.iconbtn');
  await page.waitForSelector('.hdr-actions a.warnbtn');
  assert.equal(await page.$eval('.hdr-actions a.warnbtn', (a) => a.textContent), '2 to approve');
  assert.deepEqual(errors, []);
  await context.close();
});

test('each right asks for its own blocks only; the others are neither asked for nor drawn', async () => {
  const SUMMARY_CALL = 'GET /api/dashboard/summary';
  const APPROVALS_CALL = 'GET /api/approvals?status=PENDING&size=50';
  const NETWORK_CALLS = [
    'GET /api/network-devices/monitoring/alerts',
    'GET /api/network-devices/onus?phaseState=los&size=20',
  ];
  const ROUTERS = [['dot good', '6 routers online · 4/4 OLTs', null]];
  const DARK = [['dot bad', 'OLT-A 1: 1 ONU LOS', 'Ann']];
  const TILES = 4;
  const cases = [
    ['approvals only', ['BILLING:APPROVALS:VIEW'], [APPROVALS_CALL], '3 to approve', false, 0, NO_NETWORK],
    ['a code ending in _APPROVE', ['BILLING:REFUNDS_APPROVE'], [APPROVALS_CALL], '3 to approve', false, 0, NO_NETWORK],
    ['revenue without the dashboard', ['REPORTS:REVENUE:VIEW'], [], null, false, 0, NO_NETWORK],
    [
      'platform manager: approvals, and revenue once the dashboard shows',
      ['SYSTEM:PLATFORM:MANAGE', 'SYSTEM:DASHBOARD:VIEW'],
      [APPROVALS_CALL, SUMMARY_CALL],
      '3 to approve',
      true,
      TILES,
      ROUTERS,
    ],
    ['dashboard without revenue', ['SYSTEM:DASHBOARD:VIEW'], [SUMMARY_CALL], null, false, TILES, ROUTERS],
    ['network only', ['NETWORK:DEVICE:VIEW'], NETWORK_CALLS, null, false, 0, DARK],
    ['no admin rights at all', ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT'], [], null, false, 0, NO_NETWORK],
  ];
  for (const [what, perms, asked, approve, takings, tiles, network] of cases) {
    const onus = [{ oltName: 'OLT-A', ponPort: 1, linkedSubscriberName: 'Ann' }];
    const { context, page, calls } = await openAdmin({ perms, onus });
    await page.waitForSelector('main.content > .card.list');
    if (what === 'approvals only') await drawn(page, '.dark-head');
    const got = await overview(page);
    assert.deepEqual(adminCalls(calls), [...asked].sort(), what);
    assert.deepEqual(got.approve?.[2] ?? null, approve, what);
    assert.equal(got.so, 'Sign out', what);
    assert.equal(got.takings !== null, takings, what);
    assert.equal(got.tiles.length, tiles, what);
    assert.deepEqual(got.network, network, what);
    await context.close();
  }
});

test('every failed request, a 401 included, only leaves its block out', async () => {
  const fail = (status, message) => () => ({ status, body: { success: false, message } });
  const cases = [
    [
      'everything fails',
      {
        'GET /api/dashboard/summary': fail(500, 'Down.'),
        'GET /api/approvals': fail(401, 'Expired.'),
        'GET /api/network-devices/monitoring/alerts': () => 'abort',
        'GET /api/network-devices/onus': fail(403, 'No.'),
      },
      '0 to approve',
      NO_NETWORK,
    ],
    [
      'only the summary answers',
      {
        'GET /api/approvals': () => envelope(null),
        'GET /api/network-devices/monitoring/alerts': fail(401, 'Expired.'),
        'GET /api/network-devices/onus': fail(500, 'Down.'),
      },
      '0 to approve',
      [['dot good', '6 routers online · 4/4 OLTs', null]],
    ],
    [
      'the network answers with nothing dark and no alerts',
      {
        'GET /api/dashboard/summary': fail(401, 'Expired.'),
        'GET /api/network-devices/monitoring/alerts': () => envelope({ count: 0 }),
      },
      '3 to approve',
      [],
    ],
  ];
  for (const [what, over, approve, network] of cases) {
    const { context, page, errors } = await openAdmin({ over });
    await page.waitForSelector('main.content > .card.list');
    const got = await overview(page);
    assert.equal(got.approve[2], approve, what);
    assert.deepEqual(got.network, network, what);
    assert.equal((await stored(page, 'nvt.session')).token, 'tok-old', `${what}: still signed in`);
    assert.equal(await page.$eval('#toast', (t) => t.textContent), '', `${what}: nothing to report`);
    assert.deepEqual(errors, [], what);
    await context.close();
  }
});

test('the network card: ports grouped, six alerts at most, routers and dark terminals coloured by count', async () => {
  const dark = (oltName, ponPort, linkedSubscriberName, name) => ({ oltName, ponPort, linkedSubscriberName, name });
  const onus = [
    dark('OLT-A', '0/1/1', 'Ann'),
    dark('OLT-B', '0/1/2', 'Ben'),
    dark('OLT-A', '0/1/1', null, 'ONU 2'),
    dark(null, '0/3/3', 'Cy'),
    dark('OLT-A', '0/1/1', 'Di'),
    dark('OLT-B', '0/1/2', 'Ed'),
    dark('OLT-A', '0/1/1', 'Fay'),
    dark('OLT-B', '0/1/2', 'Gus'),
  ];
  const alert = (severity, message, type = 'LINK_DOWN') => ({ severity, message, type, createdAt: LONG_AGO });
  const alerts = [
    alert('ERROR', 'Core link down'),
    alert('WARNING', 'CPU 92%'),
    alert('INFO', 'Backup done'),
    alert(null, null, 'HIGH_CPU'),
    alert('ERROR', 'e5'),
    alert('WARNING', 'w6'),
    alert('ERROR', 'seventh'),
  ];
  const cases = [
    [
      { devicesOffline: 0, onusLos: 0, unmatchedPayments: 0 },
      'dot good',
      '6 routers online · 4/4 OLTs',
      ['ONUs without light', '0', 'good'],
      'small.goodtext: 74 payments',
    ],
    [
      { devicesOffline: 2, onusLos: 5, unmatchedPayments: 1200 },
      'dot warn',
      '6 routers online, 2 offline · 4/4 OLTs',
      ['ONUs without light', '5', 'bad'],
      'small.goodtext: 74 payments · 1,200 unmatched',
    ],
  ];
  for (const [change, dot, routers, lastTile, payments] of cases) {
    const { context, page } = await openAdmin({ summary: { ...SUMMARY, ...change }, onus, alerts });
    await page.waitForSelector('main.content > .card.list');
    const got = await overview(page);
    assert.deepEqual(got.network, [
      ['dot bad', 'OLT-A 0/1/1: 4 ONUs LOS', 'Ann, ONU 2, Di\u2026'],
      ['dot bad', 'OLT-B 0/1/2: 3 ONUs LOS', 'Ben, Ed, Gus'],
      ['dot bad', 'OLT 0/3/3: 1 ONU LOS', 'Cy'],
      ['dot bad', 'Core link down', '5 Mar'],
      ['dot warn', 'CPU 92%', '5 Mar'],
      ['dot', 'Backup done', '5 Mar'],
      ['dot', 'High cpu', '5 Mar'],
      ['dot bad', 'e5', '5 Mar'],
      ['dot warn', 'w6', '5 Mar'],
      [dot, routers, null],
    ]);
    assert.deepEqual(got.tiles[3], lastTile);
    assert.equal(got.takings[2], payments);
    await context.close();
  }
});

test('an empty approvals list says so; a failing one shows the error screen', async () => {
  let { context, page } = await openAdmin({ hash: '#/approvals', approvals: [] });
  await drawn(page, 'p.hint');
  assert.deepEqual(await page.$eval('main.content', (m) => [...m.children].map((e) => [e.className, e.textContent])), [
    ['hint', 'Changes staff made that need a second person.'],
    ['card', 'Nothing waiting for you.'],
  ]);
  assert.equal(await page.$eval('main.content > .card > p', (p) => p.className), 'muted center pad');
  await context.close();

  let fails = true;
  const over = {
    'GET /api/approvals': () =>
      fails
        ? { status: 500, body: { success: false, message: 'Approvals are down.' } }
        : envelope({ content: REQUESTS }),
  };
  ({ context, page } = await openAdmin({ hash: '#/approvals', over }));
  await page.waitForSelector('#retry');
  assert.deepEqual(await page.$eval('main.content .card', (c) => c.textContent), 'Approvals are down.Try again');
  fails = false;
  await page.click('#retry');
  await page.waitForSelector('p.hint');
  assert.equal((await cards(page)).length, 3);
  await context.close();
});

test('approve sends at once; reject asks for a reason first; a refusal keeps the list', async () => {
  const held = gate();
  let decided = [];
  let listed = 0;
  const over = {
    'GET /api/approvals': () => {
      listed += 1;
      return envelope({ content: REQUESTS.filter((r) => !decided.includes(r.id)) });
    },
    'POST /api/approvals/r1/approve': async () => {
      await held.promise;
      decided.push('r1');
      return envelope({ id: 'r1', status: 'APPROVED' });
    },
    'POST /api/approvals/r2/reject': () => {
      decided.push('r2');
      return envelope({ id: 'r2', status: 'REJECTED' });
    },
    'POST /api/approvals/r3/approve': () => ({ status: 409, body: { success: false, message: 'Already decided.' } }),
  };
  const { context, page, calls } = await openAdmin({ hash: '#/approvals', over });
  await page.waitForSelector('p.hint');
  const decisions = () => calls.filter((c) => c.method === 'POST').map((c) => [c.path, c.body]);

  // Approve: no sheet, only its own button busy while the request runs.
  await page.click('button[data-ok="r1"]');
  await page.waitForSelector('button[data-ok="r1"]:disabled .spin');
  assert.equal(await page.$('.sheet'), null);
  assert.deepEqual(await page.$$eval('.row2 > button:disabled', (bs) => bs.map((b) => b.dataset.ok)), ['r1']);
  assert.deepEqual(decisions(), [['/api/approvals/r1/approve', {}]]);
  held.open();
  await page.waitForFunction(() => document.querySelectorAll('main.content > .card.stack').length === 2);
  assert.deepEqual(await toastText(page), { text: 'Approved.', cls: 'toast show' });

  // Reject: cancelled, nothing sent; confirmed empty, the sheet stays; with a reason, sent trimmed.
  await page.click('button[data-rej="r2"]');
  await drawn(page, '.sheet');
  assert.deepEqual(
    await page.$eval('.sheet', (s) => ({
      title: s.querySelector('h2').textContent,
      label: s.querySelector('label.field > span').textContent,
      required: s.querySelector('input[name="note"]').required,
      ok: [s.querySelector('button[type="submit"]').className, s.querySelector('button[type="submit"]').textContent],
    })),
    { title: 'Reject', label: 'Why? (the requester sees this)', required: true, ok: ['btn danger', 'Reject'] },
  );
  await page.click('.sheet button[data-r="0"]');
  await page.waitForSelector('.sheet', { state: 'detached' });
  await page.click('button[data-rej="r2"]');
  await page.click('.sheet button[type="submit"]');
  assert.equal(await page.$eval('.sheet input[name="note"]', (i) => i.validity.valueMissing), true);
  assert.equal(decisions().length, 1, 'an empty reason sends nothing');
  const listedBefore = listed;
  await page.fill('.sheet input[name="note"]', '  Duplicate of r9  ');
  await page.click('.sheet button[type="submit"]');
  await page.waitForFunction(() => document.querySelectorAll('main.content > .card.stack').length === 1);
  assert.deepEqual(decisions()[1], ['/api/approvals/r2/reject', { note: 'Duplicate of r9' }]);
  assert.deepEqual(await toastText(page), { text: 'Rejected.', cls: 'toast show' });
  assert.equal(listed, listedBefore + 1, 'the list is fetched anew');

  // A refused decision: error toast, the button back as it was, the list as it was.
  // (A suspension is asked about once more before it goes.)
  await page.click('button[data-ok="r3"]');
  await page.click('.sheet button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Already decided.');
  assert.deepEqual(await toastText(page), { text: 'Already decided.', cls: 'toast show bad' });
  assert.deepEqual(await page.$eval('button[data-ok="r3"]', (b) => [b.disabled, b.textContent]), [false, 'Approve']);
  assert.deepEqual(
    (await cards(page)).map((c) => c.target),
    ['Target r3'],
  );
  decided = [];
  await context.close();
});

test('hostile service data shows as text, runs nothing and names no other path', async () => {
  const id = `r1/../../subscribers/9/redial?x="><b>`;
  const approvals = [
    {
      id,
      actionType: evil('type'),
      actionLabel: evil('label'),
      targetLabel: evil('target'),
      requestedByName: evil('by'),
      reason: evil('reason'),
      createdAt: evil('at'),
    },
    { id: 'r2', actionType: `x" onmouseover="alert(1)`, createdAt: null },
  ];
  const summary = { ...SUMMARY, todayRevenue: evil('money'), paymentsToday: evil('pay'), devicesOffline: evil('off') };
  // An unreadable count of offline routers counts as none.
  const alerts = [
    { severity: `x" onmouseover="window.__pwned='sev'`, message: evil('alert'), createdAt: evil('when') },
  ];
  const onus = [{ oltName: evil('olt'), ponPort: evil('port'), linkedSubscriberName: evil('who') }];
  const me = { company: evil('company'), name: evil('name') };
  const { context, page, calls, errors } = await openAdmin({ me, summary, approvals, alerts, onus });
  await page.waitForSelector('main.content > .card.list');
  await page.hover('main.content > .card.list > .row');

  const got = await overview(page);
  assert.equal(got.who, `${evil('company')} · ${evil('name')}`);
  assert.deepEqual(got.takings, [
    'small.: Collected today',
    'span.big-num: KES NaN',
    'small.goodtext: NaN payments · 2 unmatched',
  ]);
  assert.deepEqual(got.network, [
    ['dot bad', `${evil('olt')} ${evil('port')}: 1 ONU LOS`, evil('who')],
    ['dot', evil('alert'), ''],
    ['dot good', '6 routers online · 4/4 OLTs', null],
  ]);

  await page.click('.hdr-actions a.warnbtn');
  await page.waitForSelector('p.hint');
  await page.hover('.kv > .tag');
  const [first, second] = await cards(page);
  assert.deepEqual(first, {
    tag: ['tag', evil('label')],
    by: `${evil('by')} · `,
    target: evil('target'),
    reason: evil('reason'),
    buttons: [
      ['btn ghost', 'Reject', id],
      ['btn', 'Approve', id],
    ],
  });
  assert.deepEqual(second.tag, ['tag', `X" onmouseover="alert(1)`], 'the code through label, as text');
  await page.click('button[data-ok="r1/../../subscribers/9/redial?x=\\"><b>"]');
  await page.waitForFunction(() => document.getElementById('toast')?.classList.contains('show'));
  const posted = calls.filter((c) => c.method === 'POST').map((c) => c.path);
  assert.deepEqual(posted, [`/api/approvals/${encodeURIComponent(id)}/approve`]);

  await nothingRan(page);
  const found = await page.evaluate(() =>
    [...document.getElementById('app').querySelectorAll('*')].flatMap((e) => [
      e.tagName.toLowerCase(),
      ...[...e.attributes].filter((a) => a.name.startsWith('on')).map((a) => a.name),
    ]),
  );
  assert.deepEqual(
    found.filter((t) => ['img', 'script'].includes(t) || t.startsWith('on')),
    [],
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test('approving what cannot be undone (suspend, terminate, delete) asks once more; anything else goes at once', async () => {
  const requests = [
    request('p1', 'MATCH_PAYMENT'),
    request('s1', 'SUSPEND_SUBSCRIBER', { actionLabel: 'Suspend customer', targetLabel: 'Lilian Moraa' }),
    request('t1', 'TERMINATE_SERVICE'),
    request('d1', 'DELETE_SUBSCRIBER', { targetLabel: 'Old account AC9' }),
  ];
  const over = {};
  for (const r of requests)
    over[`POST /api/approvals/${r.id}/approve`] = () => envelope({ id: r.id, status: 'APPROVED' });
  const { context, page, calls, errors } = await openAdmin({ hash: '#/approvals', approvals: requests, over });
  await page.waitForSelector('p.hint');
  const approved = () => calls.filter((c) => c.method === 'POST').map((c) => c.path.split('/')[3]);
  const press = async (id) => {
    await page.$eval('main.content', (m) => m.setAttribute('data-old', ''));
    await page.click(`button[data-ok="${id}"]`);
  };
  const settled = () => page.waitForSelector('main.content:not([data-old]) p.hint');

  await press('p1');
  await settled();
  assert.deepEqual(approved(), ['p1'], 'a payment match goes at the first press');

  for (const [id, text] of [
    ['s1', "Suspend customer: Lilian Moraa. This can't be undone from the app."],
    ['t1', "Terminate service: Target t1. This can't be undone from the app."],
    ['d1', "Delete subscriber: Old account AC9. This can't be undone from the app."],
  ]) {
    const before = approved().length;
    await press(id);
    await drawn(page, '.sheet');
    assert.deepEqual(
      await page.$eval('.sheet', (s) => [
        s.querySelector('h2').textContent,
        s.querySelector('p').textContent,
        s.querySelector('button[type="submit"]').className,
        s.querySelector('button[type="submit"]').textContent,
      ]),
      ['Approve this?', text, 'btn danger', 'Approve'],
      id,
    );
    await page.keyboard.press('Escape');
    await page.waitForSelector('.sheet', { state: 'detached' });
    await page.waitForTimeout(100);
    assert.equal(approved().length, before, `${id}: left unconfirmed, nothing is sent`);
    await page.click(`button[data-ok="${id}"]`);
    await page.click('.sheet button[type="submit"]');
    await settled();
    assert.equal(approved().at(-1), id, `${id}: confirmed, approved`);
  }
  assert.deepEqual(approved(), ['p1', 's1', 't1', 'd1']);
  assert.deepEqual(errors, []);
  await context.close();
});
