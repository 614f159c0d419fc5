// The Ticket list: the four chips and the query each one sends, the chosen chip kept
// while the page lives, empty and plain-list answers, a failed fetch, and hostile
// service data that must show as text.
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

const DESK = ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:VIEW_ALL', 'HELPDESK:TICKETS:ASSIGN'];

const pageOf = (content) => ({
  content,
  totalElements: content.length,
  totalPages: 1,
  number: 0,
  size: 50,
  first: true,
  last: true,
});
const ticket = (id, over = {}) => ({
  id,
  ticketNumber: 'T-' + id,
  subject: 'Subject ' + id,
  status: 'NEW',
  priority: 'LOW',
  ...over,
});

/** A stand-in service for a support agent of ACME; `list` answers the ticket queries. */
function deskService(list) {
  return acmeService({
    'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: DESK } }),
    'GET /api/tickets': list,
  });
}

const openDesk = (service, hash = '#/tickets') =>
  openApp(session, { hash, storage: { 'nvt.session': acmeSession({ perms: DESK }) }, service });

const chips = (page) =>
  page.$$eval('main.content > .filters > button', (bs) =>
    bs.map((b) => [b.dataset.f, b.textContent, b.getAttribute('aria-pressed')]),
  );
const rowIds = (page) =>
  page.$$eval('main.content > .card.list > a.row', (as) => as.map((a) => a.getAttribute('href')));
const ticketCalls = (calls) =>
  calls.filter((c) => c.path.startsWith('/api/tickets')).map((c) => `${c.method} ${c.path}`);

/** Clicks a chip and waits until the screen is drawn anew (a click on the current chip too). */
async function choose(page, key) {
  await page.$eval('main.content', (m) => m.setAttribute('data-old', ''));
  await page.click(`.filters [data-f="${key}"]`);
  await page.waitForSelector(`main.content:not([data-old]) .filters [data-f="${key}"][aria-pressed="true"]`);
}

test('a demo support agent filters the queue; the chosen chip survives leaving the screen', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'support');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
  await page.evaluate(() => {
    location.hash = '#/tickets';
  });
  await drawn(page, '.filters');

  assert.equal(await page.$eval('.bar h1', (e) => e.textContent), 'Tickets');
  assert.equal(await page.$eval('nav.tabs a.on', (a) => a.getAttribute('href')), '#/tickets');
  assert.deepEqual(
    await page.$eval('main.content > .filters', (f) => [f.getAttribute('role'), f.getAttribute('aria-label')]),
    ['group', 'Filter'],
  );
  assert.deepEqual(await chips(page), [
    ['open', 'Open', 'true'],
    ['overdue', 'Late', 'false'],
    ['unassigned', 'Unassigned', 'false'],
    ['all', 'All', 'false'],
  ]);
  assert.deepEqual(await rowIds(page), ['#/ticket?id=t1', '#/ticket?id=t2', '#/ticket?id=t3', '#/ticket?id=t4']);

  await choose(page, 'overdue');
  await drawn(page, '.filters [data-f="overdue"][aria-pressed="true"]');
  assert.deepEqual(await rowIds(page), ['#/ticket?id=t3']);
  await choose(page, 'unassigned');
  assert.deepEqual(await rowIds(page), ['#/ticket?id=t3', '#/ticket?id=t4']);
  await choose(page, 'overdue');

  // Away to another tab and back: Late is still the chip pressed, and its list is asked for again.
  await page.click('nav.tabs a[href="#/jobs"]');
  await page.waitForSelector('.dark-head');
  await page.click('nav.tabs a[href="#/tickets"]');
  await page.waitForSelector('.filters');
  assert.deepEqual(
    (await chips(page)).map((c) => c[2]),
    ['false', 'true', 'false', 'false'],
  );
  assert.deepEqual(await rowIds(page), ['#/ticket?id=t3']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('each chip sends its own query, a click on the current chip fetches again, and a new start begins with Open', async () => {
  const { context, page, calls, errors } = await openDesk(deskService(() => envelope(pageOf([ticket('a')]))));
  await drawn(page, '.filters');
  const cases = [
    ['overdue', 'GET /api/tickets?size=50&overdueOnly=true'],
    ['unassigned', 'GET /api/tickets?size=50&unassignedOnly=true&openOnly=true'],
    ['all', 'GET /api/tickets?size=50'],
    ['all', 'GET /api/tickets?size=50'],
    ['open', 'GET /api/tickets?size=50&openOnly=true'],
  ];
  assert.deepEqual(
    ticketCalls(calls),
    ['GET /api/tickets?size=50&openOnly=true'],
    'the first visit asks for open tickets',
  );
  for (const [key, want] of cases) {
    const before = calls.length;
    await choose(page, key);
    assert.deepEqual(ticketCalls(calls.slice(before)), [want], key);
    assert.deepEqual(await rowIds(page), ['#/ticket?id=a'], key);
  }
  await choose(page, 'all');
  await page.reload();
  await page.waitForSelector('.filters');
  assert.deepEqual(
    (await chips(page)).map((c) => c[2]),
    ['true', 'false', 'false', 'false'],
    'a reload starts over',
  );
  assert.equal(ticketCalls(calls).at(-1), 'GET /api/tickets?size=50&openOnly=true');
  assert.deepEqual(errors, []);
  await context.close();
});

test('answers: a page, a plain list, an empty page and nothing at all', async () => {
  const cases = [
    [
      'a page of results, in its order',
      envelope(pageOf([ticket('b'), ticket('a')])),
      ['#/ticket?id=b', '#/ticket?id=a'],
    ],
    ['a plain list', envelope([ticket('x 1'), ticket('y/2')]), ['#/ticket?id=x%201', '#/ticket?id=y%2F2']],
    ['an empty page', envelope(pageOf([])), []],
    ['no data', envelope(null), []],
    ['a page whose content is missing', envelope({ totalElements: 0 }), []],
  ];
  for (const [what, answer, want] of cases) {
    const { context, page } = await openDesk(deskService(() => answer));
    await page.waitForSelector('.filters');
    assert.deepEqual(await rowIds(page), want, what);
    if (!want.length) {
      assert.deepEqual(
        await page.$eval('main.content > .card.list', (c) => [
          c.children.length,
          c.firstElementChild.className,
          c.textContent,
        ]),
        [1, 'muted center pad', 'Nothing here.'],
        what,
      );
      // The chips still work on an empty list.
      await choose(page, 'all');
      assert.equal(await page.$eval('main.content > .card.list', (c) => c.textContent), 'Nothing here.', what);
    }
    await context.close();
  }
});

test('a failed fetch shows the error screen; Try again repeats the chosen query', async () => {
  let fail = false;
  const { context, page, calls } = await openDesk(
    deskService(() =>
      fail
        ? { status: 500, body: { success: false, message: 'The queue is resting.' } }
        : envelope(pageOf([ticket('a')])),
    ),
  );
  await page.waitForSelector('.filters');
  fail = true;
  await page.click('.filters [data-f="unassigned"]');
  await drawn(page, '#retry');
  assert.equal(await page.$eval('main.content p', (p) => p.textContent), 'The queue is resting.');
  fail = false;
  const before = calls.length;
  await page.click('#retry');
  await page.waitForSelector('.filters [data-f="unassigned"][aria-pressed="true"]');
  assert.deepEqual(ticketCalls(calls.slice(before)), ['GET /api/tickets?size=50&unassignedOnly=true&openOnly=true']);
  await context.close();
});

test('hostile service data shows as text and nothing of it runs', async () => {
  const js = "javascript:window.__pwned='href'";
  const list = [
    {
      id: `${js}"><a href="${js}">x</a>`,
      priority: `x" onmouseover="window.__pwned='prio'" class="y`,
      ticketNumber: evil('number'),
      subject: evil('subject'),
      subscriberName: evil('customer'),
      assignedToName: `'><svg onload="window.__pwned='assignee'">`,
      status: evil('status'),
      slaDueAt: `"><img src=x onerror="window.__pwned='due'">`,
    },
  ];
  const { context, page, errors } = await openDesk(deskService(() => envelope(pageOf(list))));
  await page.waitForSelector('.filters');
  await page.hover('.card.list a.row');
  await page.waitForTimeout(200);
  await nothingRan(page);
  assert.deepEqual(errors, []);
  const found = {
    ...(await markupOf(page)),
    ...(await page.evaluate(() => {
      const app = document.getElementById('app');
      return {
        row: [...app.querySelectorAll('.card.list a.row')].map((a) => [
          a.getAttribute('href'),
          a.querySelector('.kv-line small').textContent,
          a.querySelector('.grow > b').textContent,
          a.querySelector('.grow > small').textContent,
        ]),
      };
    })),
  };
  assert.deepEqual(found.tags, [
    'a',
    'b',
    'button',
    'div',
    'h1',
    'header',
    'main',
    'nav',
    'path',
    'small',
    'span',
    'svg',
  ]);
  assert.deepEqual(found.handlers, []);
  assert.deepEqual(found.row, [
    [
      '#/ticket?id=' + encodeURIComponent(list[0].id),
      list[0].ticketNumber,
      list[0].subject,
      `${list[0].subscriberName} · ${list[0].assignedToName}`,
    ],
  ]);
  await context.close();
});

test('the queue stays fresh in place, chip and open sheet kept: on coming back to the window and every 2 minutes; not once left', async () => {
  let list = [ticket('a')];
  const { context, page, calls, errors } = await openApp(session, {
    hash: '#/tickets',
    storage: { 'nvt.session': acmeSession({ perms: DESK }) },
    service: deskService(() => envelope(pageOf(list))),
    setup: (p) => p.clock.install(),
  });
  await page.waitForSelector('.filters');
  await choose(page, 'overdue');
  const asked = () => ticketCalls(calls).filter((c) => c.startsWith('GET /api/tickets?'));
  const settle = () => page.waitForTimeout(150);
  await settle();
  const first = asked().length;

  // Opened meanwhile by the desk: shown after two minutes, under the same chip, with the sheet still open.
  list = [ticket('b'), ticket('a')];
  await page.click('#so');
  await page.waitForSelector('.sheet');
  await page.clock.fastForward(110 * 1000);
  await settle();
  assert.equal(asked().length, first, 'not before two minutes');
  await page.clock.fastForward(10 * 1000);
  await page.waitForFunction(() => document.querySelectorAll('main.content > .card.list > a.row').length === 2);
  assert.deepEqual(await rowIds(page), ['#/ticket?id=b', '#/ticket?id=a']);
  assert.equal(asked().at(-1), 'GET /api/tickets?size=50&overdueOnly=true', 'the chosen chip is kept');
  assert.equal(await page.$$eval('.sheet-backdrop', (s) => s.length), 1, 'the open sheet stays');
  await page.click('.sheet [data-r="0"]');

  list = [ticket('c')];
  await page.evaluate(() => dispatchEvent(new Event('focus')));
  await page.waitForFunction(() => document.querySelectorAll('main.content > .card.list > a.row').length === 1);
  assert.deepEqual(await rowIds(page), ['#/ticket?id=c']);

  await page.evaluate(() => {
    location.hash = '#/ticket?id=c';
  });
  await page.waitForFunction(() => !document.querySelector('.filters'));
  const left = asked().length;
  await page.clock.fastForward(5 * 60 * 1000);
  await page.evaluate(() => dispatchEvent(new Event('focus')));
  await settle();
  assert.equal(asked().length, left, 'a screen left is not kept fresh');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the list scrolled under the header does not show through it, in either colour scheme', async () => {
  const many = Array.from({ length: 30 }, (_, i) => ticket('s' + i));
  const { context, page, errors } = await openDesk(deskService(() => envelope(pageOf(many))));
  await page.waitForSelector('main.content > .card.list > a.row');
  await page.evaluate(() => scrollTo(0, 600));
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    const head = await page.$eval('.bar', (bar) => {
      const cs = getComputedStyle(bar);
      const probe = document.createElement('canvas').getContext('2d');
      probe.fillStyle = cs.backgroundColor;
      probe.fillRect(0, 0, 1, 1);
      const box = bar.getBoundingClientRect();
      const under = document.elementsFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return {
        top: Math.round(box.top),
        alpha: probe.getImageData(0, 0, 1, 1).data[3],
        blur: cs.backdropFilter,
        contentUnder: under.some((e) => e.closest && e.closest('main.content .card')),
        barOnTop: under[0].closest('.bar') === bar,
      };
    });
    assert.deepEqual(head, { top: 0, alpha: 255, blur: 'none', contentUnder: true, barOnTop: true }, colorScheme);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
