// The Sales screen: pipeline tiles, the coverage check (at the phone's position and at
// a typed or pasted point), the Follow up list and the stage sheet, against the demo
// company and a stand-in service; hostile service data must show as text.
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

const SALES = ['CRM:LEADS:VIEW', 'CRM:LEADS:CREATE', 'CRM:LEADS:EDIT'];
const LAT = -1.2195;
const LON = 36.8868;

const lead = (over) => ({
  id: 'L1',
  fullName: 'Ann Lead',
  phone: '0700111222',
  stage: 'NEW',
  followUpOverdue: false,
  ...over,
});
const pageOf = (content) => ({
  content,
  totalElements: content.length,
  totalPages: 1,
  number: 0,
  size: 50,
  first: true,
  last: true,
});

/** A stand-in service for a sales person of ACME; `over` replaces any route. */
function salesService(over = {}) {
  return acmeService({
    'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: SALES } }),
    'GET /api/crm/leads/stats': () => envelope({ total: 1, byStage: { NEW: 1 }, overdueFollowUps: 0 }),
    'GET /api/crm/leads': () => envelope(pageOf([lead()])),
    'GET /api/infrastructure/nodes/nearby': () => envelope([]),
    ...over,
  });
}

const openSales = (service) =>
  openApp(session, { hash: '#/sales', storage: { 'nvt.session': acmeSession({ perms: SALES }) }, service });

const tiles = (page) =>
  page.$$eval('.tiles.three > .tile', (ts) =>
    ts.map((t) => [
      t.firstElementChild.tagName,
      t.querySelector('b').textContent,
      t.querySelector('b').className,
      t.querySelector('small').textContent,
    ]),
  );

const leadRows = (page) =>
  page.$$eval('.card.list > button.row', (bs) =>
    bs.map((b) => ({
      id: b.dataset.lead,
      name: b.querySelector('.grow > b').textContent,
      small: b.querySelector('.grow > small').textContent,
      tag: [b.querySelector(':scope > .tag').className, b.querySelector(':scope > .tag').textContent],
    })),
  );

const lateLine = (page) => page.$$eval('main.content > small.muted.center', (s) => s.map((e) => e.textContent));

const coverage = (page) =>
  page.$eval('#cov', (c) => {
    const note = c.querySelector(':scope > .note');
    const link = c.querySelector(':scope > a');
    return {
      note: note && [note.className, note.textContent],
      rows: [...c.querySelectorAll(':scope > .list > div.row')].map((r) => [
        r.querySelector('.grow > b').textContent,
        r.querySelector('.grow > small').textContent,
        r.querySelector(':scope > small').textContent,
      ]),
      link: link && [link.className, link.getAttribute('href'), link.textContent],
    };
  });

/** Runs a check through Enter location and waits for its result (or its toast). */
async function enterLocation(page, text) {
  await page.click('#coords');
  await page.fill('.sheet input[name="c"]', text);
  await page.click('.sheet button[type="submit"]');
  // A refused point keeps the sheet open with its message.
  await page.waitForFunction(
    () => !document.querySelector('.sheet-backdrop') || document.querySelector('.sheet #sheet-msg'),
  );
}

/** The refused sheet still holds what was typed; then it is left. */
async function leaveRefused(page, name, typed) {
  assert.equal(await page.inputValue(`.sheet [name="${name}"]`), typed);
  await page.click('.sheet [data-r="0"]');
  await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
}

test('a demo sales person: tiles, Follow up, a check at the door and a lead saved there', async () => {
  const { context, page, errors } = await openApp(session);
  await context.grantPermissions(['geolocation']);
  await context.setGeolocation({ latitude: LAT, longitude: LON });
  await tryDemo(page, 'sales');
  // The sales role lands on its first tab; Sales is its second.
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
  await page.evaluate(() => {
    location.hash = '#/sales';
  });
  await drawn(page, '.tiles.three');

  assert.equal(await page.$eval('.bar h1', (e) => e.textContent), 'Sales');
  assert.equal(await page.$eval('nav.tabs a.on', (a) => a.getAttribute('href')), '#/sales');
  // total 18, 7 won and no lost: 11 open; 3 surveys.
  assert.deepEqual(await tiles(page), [
    ['B', '11', '', 'Open leads'],
    ['B', '3', '', 'Surveys'],
    ['B', '7', 'good', 'Won'],
  ]);
  const card = await page.$eval('.card.stack.accent-border', (c) => ({
    heading: c.querySelector(':scope > b').textContent,
    hint: [c.querySelector('p.hint').textContent, getComputedStyle(c.querySelector('p.hint')).margin],
    here: [
      c.querySelector('.row2 #here').className,
      c.querySelector('#here svg.i') !== null,
      c.querySelector('#here').textContent,
    ],
    coords: [c.querySelector('.row2 #coords').className, c.querySelector('#coords').textContent],
    cov: c.querySelector('#cov').childElementCount,
  }));
  assert.deepEqual(card, {
    heading: 'Check coverage',
    hint: ["Stand at the customer's door, or enter the location.", '0px'],
    here: ['btn', true, 'Here'],
    coords: ['btn ghost', 'Enter location'],
    cov: 0,
  });
  assert.deepEqual(
    await page.$eval('a.btn.ghost[href="#/lead-new"]', (a) => [a.textContent, a.querySelector('svg.i') !== null]),
    ['New lead', true],
  );
  assert.equal(await page.$eval('h2.section', (e) => e.textContent), 'Follow up');
  const rows = await leadRows(page);
  assert.deepEqual(
    rows.map((r) => [r.id, r.name, r.tag]),
    [
      ['l1', 'Sunrise Apartments (24 units)', ['tag', 'Survey']],
      ['l2', 'Moses Langat', ['tag late', 'Contacted']],
      ['l3', 'Mama Mboga Shop', ['tag', 'New']],
    ],
  );
  assert.match(rows[0].small, /^Survey 14:00 · \S/);
  assert.equal(rows[2].small, 'Hotspot for customers');
  assert.deepEqual(await lateLine(page), ['1 follow-up late']);

  await page.click('#here');
  await page.waitForSelector('#cov a');
  assert.deepEqual(await coverage(page), {
    note: ['note good', 'In coverage: Closure C-17 is 127 m away with 6 free ports.'],
    rows: [
      ['Closure C-17', 'Splice closure · 127 m', '6/8 free'],
      ['FAT Mirema-3', 'FAT · 223 m', '0/16 free'],
    ],
    link: ['btn small', `#/lead-new?lat=${LAT}&lon=${LON}`, 'Save as lead here'],
  });
  await drawn(page, '#cov .note');
  assert.deepEqual(await page.evaluate(() => JSON.parse(sessionStorage.getItem('nvt.cov'))), { lat: LAT, lon: LON });

  await page.click('#cov a');
  await drawn(page, '#lf');
  assert.equal(await page.$eval('#gps', (e) => e.textContent), 'Location saved: -1.21950, 36.88680');
  await page.fill('input[name="fullName"]', 'Door Test');
  await page.fill('input[name="phone"]', '0711222333');
  await page.click('#lf button[type="submit"]');
  await page.waitForFunction(() => location.hash === '#/sales' && document.querySelector('.tiles.three'));
  assert.deepEqual(await toastText(page), { text: 'Lead saved.', cls: 'toast show' });
  const { id: _id, ...saved } = (await leadRows(page))[0];
  assert.deepEqual(saved, { name: 'Door Test', small: '0711222333', tag: ['tag', 'New'] });
  assert.deepEqual(errors, []);
  await context.close();
});

test('coverage: nearest first, at most four nodes, the best node and the three notes', async () => {
  const north = (id, metres, over = {}) => ({
    id,
    name: `Node ${id}`,
    nodeType: 'FAT',
    latitude: LAT + metres / 111320,
    longitude: LON,
    ...over,
  });
  const splitter = (free, total) => [{ freePorts: free, totalPorts: total }];
  let now = { nodes: [], devices: {} };
  const service = salesService({ 'GET /api/infrastructure/nodes/nearby': () => envelope(now.nodes) });
  const answer = async (call) => {
    const m = /^\/api\/infrastructure\/nodes\/([^/?]+)\/passive-devices$/.exec(call.path);
    if (!m) return service(call);
    const d = now.devices[m[1]];
    return d === 'fail' ? { status: 500, body: { success: false, message: 'Down.' } } : envelope(d ?? []);
  };
  const { context, page, calls, errors } = await openSales(answer);
  await page.waitForSelector('#coords');

  const cases = [
    [
      'the example point is 127 m away; the nearer free node wins over more ports farther off',
      {
        nodes: [
          north('far', 200),
          { id: 'ex', name: 'Example', nodeType: 'SPLICE_CLOSURE', latitude: LAT + 0.0009, longitude: LON + 0.0007 },
        ],
        devices: { far: splitter(7, 8), ex: splitter(1, 8) },
      },
      ['note good', 'In coverage: Example is 127 m away with 1 free port.'],
      [
        ['Example', 'Splice closure · 127 m', '1/8 free'],
        ['Node far', 'FAT · 200 m', '7/8 free'],
      ],
      ['ex', 'far'],
    ],
    [
      'no free ports: 0 free, no devices and failed devices all count as none',
      {
        nodes: [north('a', 50), north('b', 60), north('c', 70)],
        devices: { a: [...splitter(0, 8), ...splitter(0, 8)], b: [], c: 'fail' },
      },
      ['note warn', 'Points nearby, but no free ports.'],
      [
        ['Node a', 'FAT · 50 m', '0/16 free'],
        ['Node b', 'FAT · 60 m', 'no splitter'],
        ['Node c', 'FAT · 70 m', 'no splitter'],
      ],
      ['a', 'b', 'c'],
    ],
    [
      'only the four nearest count; ties keep the service order; no position, no row',
      {
        nodes: [
          north('five', 290),
          north('t2', 80),
          { id: 'nolat', name: 'x', longitude: LON },
          north('one', 10),
          north('t3', 80),
          north('t1', 40),
        ],
        devices: { five: splitter(8, 8) },
      },
      ['note warn', 'Points nearby, but no free ports.'],
      [
        ['Node one', 'FAT · 10 m', 'no splitter'],
        ['Node t1', 'FAT · 40 m', 'no splitter'],
        ['Node t2', 'FAT · 80 m', 'no splitter'],
        ['Node t3', 'FAT · 80 m', 'no splitter'],
      ],
      ['t2', 'one', 't3', 't1'],
    ],
    ['nothing nearby', { nodes: [], devices: {} }, ['note warn', 'Nothing within 300 m.'], [], []],
    ['an empty answer', { nodes: null, devices: {} }, ['note warn', 'Nothing within 300 m.'], [], []],
  ];
  for (const [what, data, note, rows, asked] of cases) {
    now = data;
    const before = calls.length;
    await enterLocation(page, `${LAT}, ${LON}`);
    await page.waitForSelector('#cov a');
    assert.deepEqual(
      await coverage(page),
      { note, rows, link: ['btn small', `#/lead-new?lat=${LAT}&lon=${LON}`, 'Save as lead here'] },
      what,
    );
    const made = calls.slice(before).map((c) => c.path);
    assert.equal(made[0], `/api/infrastructure/nodes/nearby?lat=${LAT}&lon=${LON}&radiusM=300`, what);
    assert.deepEqual(
      made
        .slice(1)
        .map((p) => p.split('/')[4])
        .sort(),
      [...asked].sort(),
      what,
    );
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('Enter location reads the first comma-separated pair; anything else asks for that form', async () => {
  const { context, page, calls } = await openSales(salesService());
  await page.click('#coords');
  await drawn(page, '.sheet');
  const form = await page.$eval('.sheet', (s) => ({
    title: s.querySelector('h2').textContent,
    text: s.querySelector('p').textContent,
    field: [
      s.querySelector('.field span').textContent,
      s.querySelector('input').name,
      s.querySelector('input').required,
      s.querySelector('input').placeholder,
    ],
    ok: s.querySelector('button[type="submit"]').textContent,
  }));
  assert.deepEqual(form, {
    title: 'Location',
    text: 'Paste coordinates from Google Maps (long-press the spot).',
    field: ['Latitude, longitude', 'c', true, '-1.2195, 36.8868'],
    ok: 'Check',
  });
  await page.click('.sheet [data-r="0"]');

  const nearby = () =>
    calls.filter((c) => c.path.startsWith('/api/infrastructure/nodes/nearby')).map((c) => c.path.split('?')[1]);
  const cases = [
    ['-1.2195 36.8868', null],
    ['-1.2195,36.8868', 'lat=-1.2195&lon=36.8868&radiusM=300'],
    ['https://maps.example/place/@-0.5,  37,17z', 'lat=-0.5&lon=37&radiusM=300'],
    ['near 95.5 , -200', 'lat=95.5&lon=-200&radiusM=300'],
    ['somewhere', null],
  ];
  for (const [text, want] of cases) {
    const before = nearby().length;
    await page.evaluate(() => document.getElementById('toast')?.remove());
    await enterLocation(page, text);
    if (want) {
      await page.waitForSelector('#cov a');
      assert.deepEqual(nearby().slice(before), [want], text);
      await page.evaluate(() => {
        document.getElementById('cov').textContent = '';
      });
    } else {
      assert.deepEqual(await toastText(page), { text: 'Enter it like -1.2195, 36.8868', cls: 'toast show bad' }, text);
      assert.equal(nearby().length, before, text);
      await leaveRefused(page, 'c', text);
    }
  }
  await context.close();
});

test('Here: spins until the result shows; no position or a failing check ends as a toast', async () => {
  const held = gate();
  let fail = false;
  const { context, page, calls } = await openSales(
    salesService({
      'GET /api/infrastructure/nodes/nearby': async () => {
        if (fail) return { status: 500, body: { success: false, message: 'Network map is down.' } };
        await held.promise;
        return envelope([]);
      },
    }),
  );
  await page.waitForSelector('#here');
  // Location is off: nothing is asked of the service.
  await page.click('#here');
  await page.waitForSelector('#toast.show');
  assert.deepEqual(await toastText(page), {
    text: "Couldn't get your location. Turn location on, or enter it.",
    cls: 'toast show bad',
  });
  assert.equal(calls.filter((c) => c.path.includes('/nearby')).length, 0);
  await page.waitForSelector('#here:not([disabled])');

  await context.grantPermissions(['geolocation']);
  await context.setGeolocation({ latitude: 1.5, longitude: 2.25 });
  await page.click('#here');
  await page.waitForSelector('#cov .loading.small > .spin');
  assert.deepEqual(await page.$eval('#here', (b) => [b.disabled, b.querySelector('.spin') !== null]), [true, true]);
  held.open();
  await page.waitForSelector('#cov a');
  assert.deepEqual(await page.$eval('#here', (b) => [b.disabled, b.textContent]), [false, 'Here']);
  assert.equal(
    calls.find((c) => c.path.includes('/nearby')).path,
    '/api/infrastructure/nodes/nearby?lat=1.5&lon=2.25&radiusM=300',
  );
  assert.equal((await coverage(page)).link[1], '#/lead-new?lat=1.5&lon=2.25');

  fail = true;
  await page.click('#here');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Network map is down.');
  await page.waitForSelector('#here:not([disabled])');
  assert.equal(await page.$eval('#cov', (c) => c.innerHTML), '');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('nvt.cov')), JSON.stringify({ lat: 1.5, lon: 2.25 }));
  await context.close();
});

test('tiles, Follow up rows and the late line follow the statistics and the leads', async () => {
  const cases = [
    [
      'statistics unavailable',
      { status: 500, body: { success: false, message: 'No.' } },
      [
        lead({
          id: 'a',
          notes: 'Wants 20 Mbps',
          nextFollowUpAt: '2024-03-05T10:00:00',
          followUpOverdue: true,
          stage: 'QUOTED',
        }),
        lead({ id: 'b', phone: '0722000111', notes: null }),
        lead({ id: 'c', phone: null, notes: '' }),
      ],
      ['0', '0', '0'],
      [
        { id: 'a', name: 'Ann Lead', small: 'Wants 20 Mbps · 5 Mar', tag: ['tag late', 'Quoted'] },
        { id: 'b', name: 'Ann Lead', small: '0722000111', tag: ['tag', 'New'] },
        { id: 'c', name: 'Ann Lead', small: '', tag: ['tag', 'New'] },
      ],
      [],
    ],
    [
      'closed leads are left out',
      envelope({ total: 1234, byStage: { WON: 4, LOST: 30, SURVEY: 2 }, overdueFollowUps: 2 }),
      [lead({ id: 'w', stage: 'WON' }), lead({ id: 'q', stage: 'QUALIFIED' }), lead({ id: 'l', stage: 'LOST' })],
      ['1,200', '2', '4'],
      [{ id: 'q', name: 'Ann Lead', small: '0700111222', tag: ['tag', 'Qualified'] }],
      ['2 follow-ups late'],
    ],
    [
      'all closed',
      envelope({ total: 2, byStage: { WON: 1, LOST: 1 }, overdueFollowUps: 0 }),
      [lead({ stage: 'WON' }), lead({ stage: 'LOST' })],
      ['0', '0', '1'],
      [],
      [],
    ],
  ];
  for (const [what, stats, leads, wantTiles, wantRows, late] of cases) {
    const { context, page } = await openSales(
      salesService({
        'GET /api/crm/leads/stats': () => stats,
        'GET /api/crm/leads': () => envelope(pageOf(leads)),
      }),
    );
    await page.waitForSelector('.tiles.three');
    assert.deepEqual(
      (await tiles(page)).map((t) => t[1]),
      wantTiles,
      what,
    );
    assert.deepEqual(await leadRows(page), wantRows, what);
    assert.deepEqual(await lateLine(page), late, what);
    if (!wantRows.length) {
      assert.equal(await page.$eval('.card.list > p.muted.center.pad', (p) => p.textContent), 'No open leads.', what);
    }
    await context.close();
  }
});

test('leads unavailable: the error screen, and "Try again" draws Sales', async () => {
  let down = true;
  const { context, page, calls } = await openSales(
    salesService({
      'GET /api/crm/leads': () =>
        down ? { status: 503, body: { success: false, message: 'Leads are resting.' } } : envelope(pageOf([])),
    }),
  );
  await page.waitForSelector('#retry');
  assert.equal(await page.$eval('main p', (p) => p.textContent), 'Leads are resting.');
  assert.equal(calls.filter((c) => c.path === '/api/crm/leads?size=50').length, 1);
  down = false;
  await page.click('#retry');
  await page.waitForSelector('.tiles.three');
  await context.close();
});

test('the stage sheet: cancel, the same stage and Lost without a reason send nothing; a change saves and redraws', async () => {
  const leads = [
    lead({ id: 'L1', notes: 'Call after 5', stage: 'CONTACTED' }),
    lead({ id: 'L2', fullName: 'Ben', phone: '', notes: null }),
  ];
  const service = salesService({ 'GET /api/crm/leads': () => envelope(pageOf(leads)) });
  const { context, page, calls } = await openSales(async (call) => {
    const m = /^\/api\/crm\/leads\/([^/]+)\/stage$/.exec(call.path);
    if (call.method !== 'PATCH' || !m) return service(call);
    const i = leads.findIndex((l) => l.id === m[1]);
    leads[i] = { ...leads[i], stage: call.body.stage };
    return envelope(leads[i]);
  });
  const patches = () => calls.filter((c) => c.method === 'PATCH').map((c) => [c.path, c.body]);
  await page.waitForSelector('button.row[data-lead="L1"]');

  const open = async (id) => {
    await page.click(`button.row[data-lead="${id}"]`);
    await page.waitForSelector('.sheet');
  };
  const save = async ({ stage, reason } = {}) => {
    if (stage) await page.selectOption('.sheet select[name="stage"]', stage);
    if (reason != null) await page.fill('.sheet input[name="reason"]', reason);
    await page.click('.sheet button[type="submit"]');
    await page.waitForFunction(
      () => !document.querySelector('.sheet-backdrop') || document.querySelector('.sheet #sheet-msg'),
    );
  };

  await open('L1');
  await drawn(page, '.sheet');
  const form = await page.$eval('.sheet', (s) => ({
    title: s.querySelector('h2').textContent,
    text: s.querySelector('p').textContent,
    labels: [...s.querySelectorAll('.field > span')].map((e) => e.textContent),
    options: [...s.querySelectorAll('select[name="stage"] option')].map((o) => [o.value, o.textContent]),
    chosen: s.querySelector('select[name="stage"]').value,
    reason: [s.querySelector('input[name="reason"]').value, s.querySelector('input[name="reason"]').required],
    ok: s.querySelector('button[type="submit"]').textContent,
  }));
  assert.deepEqual(form, {
    title: 'Ann Lead',
    text: '0700111222 · Call after 5',
    labels: ['Stage', 'Reason (if lost)'],
    options: [
      ['NEW', 'New'],
      ['CONTACTED', 'Contacted'],
      ['QUALIFIED', 'Qualified'],
      ['SURVEY', 'Survey'],
      ['QUOTED', 'Quoted'],
      ['WON', 'Won'],
      ['LOST', 'Lost'],
    ],
    chosen: 'CONTACTED',
    reason: ['', false],
    ok: 'Save',
  });
  await page.selectOption('.sheet select[name="stage"]', 'WON');
  await page.click('.sheet [data-r="0"]');
  await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
  await open('L1');
  await save({ reason: 'typed, but nothing changed' });
  await open('L1');
  await save({ stage: 'LOST', reason: '   ' });
  assert.deepEqual(await toastText(page), { text: 'Say why it was lost.', cls: 'toast show bad' });
  await leaveRefused(page, 'reason', '   ');

  // A lead with neither phone nor notes opens a sheet without text.
  await open('L2');
  assert.equal(await page.$('.sheet p'), null);
  assert.equal(await page.$eval('.sheet h2', (e) => e.textContent), 'Ben');
  await save({ stage: 'QUALIFIED', reason: ' met at the gate ' });
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Saved.');
  await open('L1');
  await save({ stage: 'LOST', reason: 'Too far from the road' });
  await page.waitForFunction(() => !document.querySelector('button.row[data-lead="L1"]'));
  assert.deepEqual(patches(), [
    ['/api/crm/leads/L2/stage', { stage: 'QUALIFIED', reason: 'met at the gate' }],
    ['/api/crm/leads/L1/stage', { stage: 'LOST', reason: 'Too far from the road' }],
  ]);
  assert.deepEqual(await toastText(page), { text: 'Saved.', cls: 'toast show' });
  // Each save redraws from fresh data: the first load and one per save.
  assert.equal(calls.filter((c) => c.path === '/api/crm/leads?size=50').length, 3);
  assert.equal(calls.filter((c) => c.path === '/api/crm/leads/stats').length, 3);
  await context.close();
});

test('hostile service data shows as text and nothing of it runs', async () => {
  const leads = [
    lead({
      id: `x" onclick="window.__pwned='id'`,
      fullName: evil('name'),
      notes: evil('notes'),
      stage: evil('stage'),
      nextFollowUpAt: evil('when'),
    }),
  ];
  const nodes = [{ id: 'n1', name: evil('node'), nodeType: evil('type'), latitude: LAT, longitude: LON }];
  const { context, page, errors, calls } = await openSales(
    salesService({
      'GET /api/crm/leads/stats': () =>
        envelope({ total: evil('total'), byStage: { SURVEY: evil('s') }, overdueFollowUps: evil('late') }),
      'GET /api/crm/leads': () => envelope(pageOf(leads)),
      'GET /api/infrastructure/nodes/nearby': () => envelope(nodes),
    }),
  );
  await page.waitForSelector('.tiles.three');
  await enterLocation(page, '-1.2195, 36.8868');
  await page.waitForSelector('#cov a');
  await page.click('button.row');
  await page.waitForSelector('.sheet');
  await page.waitForTimeout(100);

  await nothingRan(page);
  assert.deepEqual(errors, []);
  const found = await page.evaluate(() => {
    const all = [...document.body.querySelectorAll('*')];
    return {
      tags: [...new Set(all.map((e) => e.tagName.toLowerCase()))].filter((t) => ['img', 'script'].includes(t)),
      handlers: all.flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith('on')).map((a) => a.name)),
      title: document.querySelector('.sheet h2').textContent,
      row: document.querySelector('button.row .grow small').textContent,
      node: document.querySelector('#cov .row b').textContent,
    };
  });
  assert.deepEqual(found.tags, []);
  assert.deepEqual(found.handlers, []);
  assert.equal(found.title, evil('name'));
  assert.equal(found.row, evil('notes'));
  assert.equal(found.node, evil('node'));
  assert.deepEqual(
    (await tiles(page)).map((t) => t[1]),
    ['0', '0', '0'],
  );
  assert.ok(calls.some((c) => c.path.includes('passive-devices')));
  await context.close();
});
