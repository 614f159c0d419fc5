// The technician's Jobs screen: the demo technician's day, counters and empty lists,
// and hostile service data that must show as text and never run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession,
  openApp,
  acmeService,
  acmeSession,
  envelope,
  tryDemo,
  drawn,
  evil,
  nothingRan,
  markupOf,
} from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const rows = (page) =>
  page.$$eval('.card.list > a.row', (as) =>
    as.map((a) => ({
      href: a.getAttribute('href'),
      prio: a.querySelector('.kv-line .prio')?.className ?? null,
      prioText: a.querySelector('.kv-line .prio')?.textContent ?? null,
      number: a.querySelector('.kv-line small').textContent,
      subject: a.querySelector('.grow > b').textContent,
      who: a.querySelector('.grow > small').textContent,
      due: a.querySelector('.end .due')?.textContent ?? null,
      status: a.querySelector('.end > small').textContent,
    })),
  );

const tiles = (page) =>
  page.$$eval('.dark-head .tiles .tile', (ts) =>
    ts.map((t) => [
      t.querySelector('small').textContent,
      t.querySelector('b').textContent,
      t.querySelector('b').className,
    ]),
  );

test("the demo technician's day: header, tiles, rows in order and the week's count", async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'tech');
  await drawn(page, '.dark-head');
  const head = await page.$eval('.screen > header.dark-head', (hd) => ({
    company: hd.querySelector('.kv > span > small').textContent,
    today: [hd.querySelector('.kv > span > b').textContent, hd.querySelector('.kv > span > b').style.fontSize],
    so: [
      hd.querySelector('#so').className,
      hd.querySelector('#so').getAttribute('aria-label'),
      hd.querySelector('#so').textContent,
    ],
    icon: hd.querySelector('#so > svg.i') !== null,
  }));
  assert.deepEqual(head, {
    company: 'Sample Fibre',
    today: ['Today', '22px'],
    so: ['btn small ghost', 'Sign out', ''],
    icon: true,
  });
  assert.equal(await page.$('.bar'), null);
  assert.deepEqual(await tiles(page), [
    ['Open jobs', '2', ''],
    ['Late', '0', ''],
  ]);
  assert.equal(await page.$eval('main.content > h2.section', (e) => e.textContent), 'My jobs');
  const list = await rows(page);
  assert.deepEqual(
    list.map(({ due: _due, ...r }) => r),
    [
      {
        href: '#/ticket?id=t1',
        prio: 'prio high',
        prioText: 'High',
        number: 'T-2291',
        subject: 'No internet since morning',
        who: 'Felix Barasa · Victor Omondi',
        status: 'New',
      },
      {
        href: '#/ticket?id=t2',
        prio: 'prio medium',
        prioText: 'Medium',
        number: 'T-2290',
        subject: 'New installation: Sunrise Apt B4',
        who: 'Faith Wambua · Victor Omondi',
        status: 'Acknowledged',
      },
    ],
  );
  assert.match(list[0].due, /^due in (59|60) min$/);
  assert.equal(list[1].due, 'due in 5 h');
  assert.equal(await page.$eval('main.content > small.muted.center', (e) => e.textContent), '6 fixed this week');
  assert.equal(await page.$eval('nav.tabs a.on', (a) => a.getAttribute('href')), '#/jobs');
  assert.deepEqual(errors, []);
  await context.close();
});

test('counters, the empty list and missing fields', async () => {
  const job = (over) => ({ id: 'x', priority: 'LOW', ticketNumber: 'T-1', subject: 'S', status: 'NEW', ...over });
  const cases = [
    [
      'empty list, late jobs',
      { openJobs: 3, overdueJobs: 2, resolvedThisWeek: 0, jobs: [] },
      [
        ['Open jobs', '3', ''],
        ['Late', '2', 'bad'],
      ],
      '0 fixed this week',
      [],
    ],
    [
      'nothing sent',
      {},
      [
        ['Open jobs', '–', ''],
        ['Late', '–', ''],
      ],
      '– fixed this week',
      [],
    ],
    [
      'the service order, unfiltered',
      {
        openJobs: 1234,
        overdueJobs: 0,
        resolvedThisWeek: 12,
        jobs: [
          job({ id: 'b 2', status: 'RESOLVED', contactName: 'Walk-in', assignedToName: null }),
          job({ id: 'a/1', priority: 'URGENT', subscriberName: 'Sub', contactName: 'Contact', assignedToName: 'Ann' }),
          job({ id: 'c', priority: null, ticketNumber: null, status: 'IN_PROGRESS' }),
        ],
      },
      [
        ['Open jobs', '1,234', ''],
        ['Late', '0', ''],
      ],
      '12 fixed this week',
      [
        {
          href: '#/ticket?id=b%202',
          prio: 'prio low',
          prioText: 'Low',
          number: 'T-1',
          subject: 'S',
          who: 'Walk-in · unassigned',
          due: null,
          status: 'Resolved',
        },
        {
          href: '#/ticket?id=a%2F1',
          prio: 'prio urgent',
          prioText: 'Urgent',
          number: 'T-1',
          subject: 'S',
          who: 'Sub · Ann',
          due: null,
          status: 'New',
        },
        {
          href: '#/ticket?id=c',
          prio: null,
          prioText: null,
          number: '',
          subject: 'S',
          who: 'No customer · unassigned',
          due: null,
          status: 'In progress',
        },
      ],
    ],
  ];
  for (const [what, data, wantTiles, week, wantRows] of cases) {
    const service = acmeService({ 'GET /api/tickets/technician-dashboard': () => envelope(data) });
    const { context, page } = await openApp(session, {
      hash: '#/jobs',
      storage: { 'nvt.session': acmeSession() },
      service,
    });
    await page.waitForSelector('.dark-head');
    assert.deepEqual(await tiles(page), wantTiles, what);
    assert.equal(await page.$eval('main.content > small', (e) => e.textContent), week, what);
    assert.deepEqual(await rows(page), wantRows, what);
    if (!wantRows.length) {
      assert.deepEqual(
        await page.$eval('.card.list', (c) => [c.children.length, c.firstElementChild.className, c.textContent]),
        [1, 'muted center pad', 'No jobs assigned to you. Nice.'],
        what,
      );
    }
    await context.close();
  }
});

// Codes are shown lower-cased with underscores as spaces and a capital first letter.
const asLabel = (code) => {
  const t = code.toLowerCase().replaceAll('_', ' ');
  return t[0].toUpperCase() + t.slice(1);
};

test('hostile service data shows as text and nothing of it runs', async () => {
  const js = "javascript:window.__pwned='href'";
  const jobs = [
    {
      id: `${js}"><a href="${js}">x</a>`,
      priority: `x" onmouseover="window.__pwned='prio'" class="y`,
      ticketNumber: evil('number'),
      subject: js,
      subscriberName: evil('customer'),
      assignedToName: `'><svg onload="window.__pwned='assignee'">`,
      status: evil('status'),
      slaDueAt: `"><img src=x onerror="window.__pwned='due'">`,
      overdue: '<b>true</b>',
    },
    {
      id: 'ok',
      subject: 'second',
      contactName: evil('contact'),
      priority: 'HIGH',
      status: 'NEW',
      slaResolutionDueAt: js,
    },
  ];
  const data = {
    openJobs: evil('open'),
    overdueJobs: js,
    resolvedThisWeek: evil('week'),
    jobs,
    technicianName: evil('tech'),
  };
  const service = acmeService({ 'GET /api/tickets/technician-dashboard': () => envelope(data) });
  const me = acmeSession({ company: evil('company') });
  const { context, page, errors } = await openApp(session, { hash: '#/jobs', storage: { 'nvt.session': me }, service });
  await page.waitForSelector('.dark-head');
  await page.hover('.card.list a.row');
  await page.waitForTimeout(200);

  await nothingRan(page);
  assert.deepEqual(errors, []);
  const found = {
    ...(await markupOf(page)),
    ...(await page.evaluate(() => {
      const app = document.getElementById('app');
      return {
        hrefs: [...app.querySelectorAll('[href]')].map((a) => a.getAttribute('href')),
        company: app.querySelector('.dark-head .kv small').textContent,
      };
    })),
  };
  assert.deepEqual(found.tags, [
    'a',
    'b',
    'br',
    'button',
    'circle',
    'div',
    'h2',
    'header',
    'main',
    'nav',
    'path',
    'small',
    'span',
    'svg',
  ]);
  assert.deepEqual(found.handlers, []);
  assert.equal(found.company, evil('company'));
  for (const href of found.hrefs) assert.match(href, /^#\//, href);
  const [first, second] = await rows(page);
  assert.equal(first.href, '#/ticket?id=' + encodeURIComponent(jobs[0].id));
  assert.equal(first.prioText, asLabel(jobs[0].priority));
  assert.equal(first.number, jobs[0].ticketNumber);
  assert.equal(first.subject, js);
  assert.equal(first.who, `${jobs[0].subscriberName} · ${jobs[0].assignedToName}`);
  assert.equal(first.status, asLabel(jobs[0].status));
  assert.equal(first.due, null, 'an unreadable due time draws no badge');
  assert.equal(second.who, `${jobs[1].contactName} · unassigned`);
  assert.deepEqual(
    (await tiles(page)).map((t) => t[1]),
    ['NaN', 'NaN'],
  );
  await context.close();
});

test('Jobs stays fresh in place: on coming back to the window and every 2 minutes while shown; leaving it or signing out stops that', async () => {
  const job = (id, over = {}) => ({
    id,
    ticketNumber: 'T-' + id,
    subject: 'Job ' + id,
    status: 'NEW',
    priority: 'LOW',
    ...over,
  });
  let jobs = Array.from({ length: 20 }, (_, i) => job('j' + i));
  let reads = 0;
  const service = acmeService({
    'GET /api/tickets/technician-dashboard': () => {
      reads += 1;
      return envelope({ openJobs: jobs.length, overdueJobs: 0, resolvedThisWeek: 1, jobs });
    },
  });
  const { context, page, errors } = await openApp(session, {
    hash: '#/jobs',
    storage: { 'nvt.session': acmeSession() },
    service,
    setup: (p) => p.clock.install(),
  });
  await page.waitForSelector('.card.list > a.row');
  const subjects = () => page.$$eval('.card.list > a.row .grow > b', (bs) => bs.map((b) => b.textContent));
  const settle = () => page.waitForTimeout(150);
  await settle();
  const first = reads;
  await page.evaluate(() => scrollTo(0, 400));
  const y = await page.evaluate(() => scrollY);
  assert.ok(y > 0, 'the list is long enough to scroll');

  // A critical job assigned meanwhile shows after two minutes, where the person was reading.
  jobs = [job('new1', { priority: 'CRITICAL', subject: 'Fibre cut at Kilimani' }), ...jobs];
  await page.clock.fastForward(110 * 1000);
  await settle();
  assert.equal(reads, first, 'not before two minutes');
  await page.clock.fastForward(10 * 1000);
  await page.waitForFunction(() => document.querySelector('.card.list > a.row .grow > b').textContent !== 'Job j0');
  assert.equal((await subjects())[0], 'Fibre cut at Kilimani');
  assert.equal(await page.evaluate(() => scrollY), y, 'the place in the list is kept');
  assert.equal(await page.$('.loadbar'), null, 'no loading bar: the screen never blanks');

  // Coming back to the window asks at once.
  jobs = [job('new2', { subject: 'Router swap at Lavington' }), ...jobs];
  await page.evaluate(() => dispatchEvent(new Event('focus')));
  await page.waitForFunction(
    () => document.querySelector('.card.list > a.row .grow > b').textContent === 'Router swap at Lavington',
  );
  assert.equal(await page.evaluate(() => scrollY), y);

  // Left for another screen: nothing more is asked.
  await page.evaluate(() => {
    location.hash = '#/customers';
  });
  await page.waitForSelector('nav.tabs a.on[href="#/customers"]');
  const left = reads;
  await page.clock.fastForward(5 * 60 * 1000);
  await page.evaluate(() => dispatchEvent(new Event('focus')));
  await settle();
  assert.equal(reads, left, 'a screen left is not kept fresh');

  // Back on Jobs, then signed out: nothing more either.
  await page.evaluate(() => {
    location.hash = '#/jobs';
  });
  await page.waitForSelector('.dark-head #so');
  await page.click('#so');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('#demo');
  const out = reads;
  await page.clock.fastForward(5 * 60 * 1000);
  await page.evaluate(() => dispatchEvent(new Event('focus')));
  await settle();
  assert.equal(reads, out, 'signed out, nothing is asked');
  assert.deepEqual(errors, []);
  await context.close();
});

test("the tiles' figures draw a plain zero, with nothing inside it that reads as θ", async () => {
  const { context, page, errors } = await openApp(session, {
    hash: '#/jobs',
    storage: { 'nvt.session': acmeSession() },
    service: acmeService(),
  });
  await page.waitForSelector('.dark-head .tile b');
  assert.equal(await page.$eval('.dark-head .tile b', (b) => b.textContent), '0');
  // The zero drawn large in the figure's own typeface and weight: its middle is empty.
  const middle = await page.$eval('.dark-head .tile b', async (b) => {
    const cs = getComputedStyle(b);
    const font = `${cs.fontWeight} 200px ${cs.fontFamily}`;
    await document.fonts.load(font, '0');
    const c = document.createElement('canvas');
    c.width = 300;
    c.height = 300;
    const g = c.getContext('2d');
    g.font = font;
    g.textBaseline = 'alphabetic';
    const m = g.measureText('0');
    g.fillText('0', 50, 250);
    const x = Math.round(50 + (m.actualBoundingBoxRight - m.actualBoundingBoxLeft) / 2 - m.actualBoundingBoxLeft);
    const y = Math.round(250 - m.actualBoundingBoxAscent / 2 + m.actualBoundingBoxDescent / 2);
    return Math.max(...g.getImageData(x - 3, y - 3, 7, 7).data.filter((_, i) => i % 4 === 3));
  });
  assert.equal(middle, 0, 'no ink in the middle of the zero');
  assert.equal(
    await page.$eval('.dark-head .tile b', (b) => getComputedStyle(b).fontVariantNumeric),
    'tabular-nums',
    'figures still line up',
  );
  assert.deepEqual(errors, []);
  await context.close();
});
