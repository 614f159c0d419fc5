// Field work with a connection that comes and goes, against the stand-in service through
// the development server: actions taken offline are kept, shown as waiting and sent once
// each, in order, when the device is back; a connection cut after the service applied a
// note or a photo does not make a second one; refusals fail with Retry and Discard; a 401
// pauses; sign-out asks; Jobs and today's tickets read offline; hostile text stays text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeService } from '../../tools/fake-service.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { launchBrowser } from './browser.mjs';
import { openApp, toastText, drawn, nothingRan, picture } from './app-helpers.mjs';

const SAVED = "Saved. It will be sent when you're back online.";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

/** A fresh stand-in service and development server for one test, and the app signed in as the technician. */
async function fieldDay() {
  const fake = await startFakeService({ port: 0 });
  const server = await startDevServer({ service: fake.origin });
  const opened = await openApp({ browser, url: server.url });
  const { context, page } = opened;
  await context.grantPermissions(['geolocation']);
  await context.setGeolocation({ latitude: -1.2195, longitude: 36.8868, accuracy: 12.6 });
  await signIn(page, 'tech@acme.test');
  await page.waitForSelector('.dark-head');
  return {
    ...opened,
    fake,
    close: async () => {
      await context.close();
      await server.close();
      await fake.close();
    },
  };
}

async function signIn(page, email) {
  await page.waitForSelector('#lf');
  await page.fill('input[name="tenant"]', 'acme');
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="password"]', 'vexa');
  await page.click('#lf button[type="submit"]');
}

async function openTicket(page, id) {
  await page.evaluate((h) => {
    location.hash = h;
  }, `#/ticket?id=${id}`);
  await page.waitForFunction(
    (h) => location.hash === h && document.querySelector('main .headline'),
    `#/ticket?id=${id}`,
  );
}

/** Waits until an action's render has replaced the screen. */
async function afterAction(page, act) {
  await page.$eval('main.content', (m) => m.setAttribute('data-old', ''));
  await act();
  await page.waitForSelector('main.content:not([data-old]) .headline');
}

/** The rows of the "Not sent yet" card: action, time and text, and its state or buttons. */
const unsent = (page) =>
  page.$$eval('#unsent > .row', (rows) =>
    rows.map((r) => [
      r.querySelector('.grow b').textContent,
      [...r.querySelectorAll('.grow small')].map((s) => s.textContent).join(' | '),
      [...r.querySelectorAll(':scope > .tag, :scope > button')].map((e) => e.textContent).join(','),
    ]),
  );

const offlineLine = (page) =>
  page.$eval('main.content', (m) => m.querySelector(':scope > p.note.warn')?.textContent ?? null);
const stored = (page) => page.evaluate(async () => (await (await import('/lib/localdb.js')).localDb()).entries());
const noteTexts = (fake, id) => (fake.data.comments[id] || []).map((c) => c.body);
const changes = (fake) => fake.applied.map(([m, p]) => `${m} ${p}`);

async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const HHMM = /^\d\d:\d\d$/;

test('a whole job worked offline is kept, shown as waiting, and sent once, in order, when back online', async () => {
  const day = await fieldDay();
  const { page, context, fake, errors } = day;
  try {
    await openTicket(page, 't1');
    const before = noteTexts(fake, 't1');
    await context.setOffline(true);

    await afterAction(page, () => page.click('#ack'));
    assert.deepEqual(await toastText(page), { text: SAVED, cls: 'toast show' });
    assert.match(await offlineLine(page), /^Offline · as of \d\d:\d\d$/);
    const [[what, when, state]] = await unsent(page);
    assert.deepEqual([what, state], ['Start job', 'Waiting']);
    assert.match(when, HHMM);
    assert.equal(
      await page.$eval('main .row2 > button', (b) => b.textContent),
      "I've arrived",
      'the started job offers arrival',
    );
    await drawn(page, '#unsent');

    await afterAction(page, () => page.click('#here'));
    assert.equal((await toastText(page)).text, SAVED);
    await afterAction(page, async () => page.setInputFiles('#photo', await picture(page)));
    assert.equal((await toastText(page)).text, SAVED);
    await page.fill('#cf input[name="body"]', 'Gate locked, waited');
    await afterAction(page, () => page.click('#cf button[type="submit"]'));
    assert.equal((await toastText(page)).text, SAVED);
    const rows = await unsent(page);
    assert.deepEqual(
      rows.map(([w, , s]) => [w, s]),
      [
        ['Start job', 'Waiting'],
        ["I've arrived", 'Waiting'],
        ['Photo', 'Waiting'],
        ['Note', 'Waiting'],
      ],
    );
    assert.match(rows[1][1], /^\d\d:\d\d · Technician on site \(±13 m\)\.$/);
    assert.match(rows[3][1], /^\d\d:\d\d · Gate locked, waited$/);

    await page.click('#resolve');
    await page.fill('.sheet textarea', 'Replaced patch cord at C-17');
    await page.click('.sheet [type="submit"]');
    await page.waitForFunction(() => location.hash === '#/jobs' && document.querySelector('.dark-head'));
    assert.equal((await toastText(page)).text, SAVED);
    assert.match(await offlineLine(page), /^Offline · as of \d\d:\d\d$/, 'Jobs read from the last good answer');
    assert.deepEqual(fake.applied, [], 'nothing reached the service');
    assert.equal((await stored(page)).length, 5);

    // Back online: the platform says so, and everything goes in the order it was taken.
    await context.setOffline(false);
    await until('every action sent', async () => (await stored(page)).length === 0);
    assert.deepEqual(
      changes(fake).map((c) => c.replace(/\d+/g, '#')),
      [
        'PATCH /api/tickets/t#/status',
        'POST /api/technicians/location-ping',
        'POST /api/tickets/t#/comments',
        'POST /api/tickets/t#/attachments',
        'POST /api/tickets/t#/comments',
        'PATCH /api/tickets/t#/status',
      ],
    );
    const t1 = fake.data.tickets.find((t) => t.id === 't1');
    assert.equal(t1.status, 'RESOLVED');
    assert.deepEqual(noteTexts(fake, 't1'), [
      ...before,
      'Technician on site (±13 m).',
      'Gate locked, waited',
      'Resolution: Replaced patch cord at C-17',
    ]);
    assert.equal(fake.data.attachments.t1.length, 1);
    assert.match(fake.data.attachments.t1[0].fileName, /^job-T-2291-\d{13}\.jpg$/);
    // The Jobs screen drew itself again from the service once back.
    await page.waitForFunction(
      () =>
        !document.querySelector('main > p.note.warn') &&
        ![...document.querySelectorAll('.card.list a.row')].some((a) => a.getAttribute('href') === '#/ticket?id=t1'),
    );
    assert.deepEqual(errors, []);
  } finally {
    await day.close();
  }
});

test('a connection cut after the service applied a note or a photo does not make a second one', async () => {
  const day = await fieldDay();
  const { page, fake, errors } = day;
  try {
    await openTicket(page, 't2');
    const cases = [
      [
        'a note',
        'POST',
        '/api/tickets/t2/comments',
        async () => {
          await page.fill('#cf input[name="body"]', 'Splice redone');
          await page.click('#cf button[type="submit"]');
        },
        () => noteTexts(fake, 't2').filter((b) => b === 'Splice redone').length,
      ],
      [
        'a photo',
        'POST',
        '/api/tickets/t2/attachments',
        async () => page.setInputFiles('#photo', await picture(page)),
        () => (fake.data.attachments.t2 || []).length,
      ],
    ];
    for (const [what, method, path, act, count] of cases) {
      fake.dropAfterApplying(method, path);
      await afterAction(page, act);
      // Kept without an answer; the screen's own fresh read then wakes the sender, which finds it there.
      assert.ok([SAVED, 'All sent.'].includes((await toastText(page)).text), what);
      assert.equal(count(), 1, `${what}: the service has it`);
      assert.equal(await offlineLine(page), null, 'the ticket itself came fresh');

      const sent = fake.applied.length;
      await until(`${what} settled`, async () => (await stored(page)).length === 0);
      await page.waitForFunction(() => !document.querySelector('#unsent'));
      assert.equal(count(), 1, `${what}: still one`);
      assert.equal(fake.applied.length, sent, `${what}: not sent again`);
    }
    assert.equal(
      await page.$$eval(
        'main > .stack > .comment',
        (cs) => cs.filter((c) => c.lastChild.textContent === 'Splice redone').length,
      ),
      1,
    );
    assert.deepEqual(errors, []);
  } finally {
    await day.close();
  }
});

test("a refusal shows the action failed with the service's reason, with Retry and Discard", async () => {
  const day = await fieldDay();
  const { page, context, fake, errors } = day;
  try {
    await openTicket(page, 't1');
    await context.setOffline(true);
    await afterAction(page, () => page.click('#ack'));
    await page.fill('#cf input[name="body"]', 'After the start');
    await afterAction(page, () => page.click('#cf button[type="submit"]'));
    await page.fill('#cf input[name="body"]', 'Throw <i>me</i> away & "now"');
    await afterAction(page, () => page.click('#cf button[type="submit"]'));

    const hostile = `Locked <img src=x onerror="window.__pwned=1"> by "ops" & co`;
    fake.refuseNext('PATCH', '/api/tickets/t1/status', 422, hostile);
    await context.setOffline(false);
    await page.waitForSelector('#unsent [data-retry]');
    assert.deepEqual(
      (await unsent(page)).map(([w, text, s]) => [w, text.replace(/^\d\d:\d\d/, 'hh:mm'), s]),
      [
        ['Start job', `hh:mm | ${hostile}`, 'Retry,Discard'],
        ['Note', 'hh:mm · After the start', 'Waits behind the failed one'],
        ['Note', 'hh:mm · Throw <i>me</i> away & "now"', 'Waits behind the failed one'],
      ],
      'the later actions of the ticket wait behind the failed one',
    );
    assert.equal(
      await page.$eval('main .row2 > button', (b) => b.id),
      'ack',
      'a failed start does not count as started',
    );
    await nothingRan(page);
    assert.equal(await page.$('#unsent img, #unsent i'), null, "the service's reason and the typed note are text");
    await drawn(page, '#unsent');
    assert.deepEqual(changes(fake), []);

    // Retry sends it, then the first note is refused in its turn and the second waits behind it.
    const before = noteTexts(fake, 't1');
    fake.refuseNext('POST', '/api/tickets/t1/comments', 400, 'Too long.');
    await page.click('#unsent [data-retry]');
    await until('the start sent', () => changes(fake).includes('PATCH /api/tickets/t1/status'));
    await page.waitForFunction(
      () => document.querySelectorAll('#unsent > .row').length === 2 && document.querySelector('#unsent [data-retry]'),
    );
    assert.deepEqual(
      (await unsent(page)).map(([w, text, s]) => [w, text.replace(/^\d\d:\d\d/, 'hh:mm'), s]),
      [
        ['Note', 'hh:mm · After the start | Too long.', 'Retry,Discard'],
        ['Note', 'hh:mm · Throw <i>me</i> away & "now"', 'Waits behind the failed one'],
      ],
    );
    assert.equal(await page.$eval('main .row2 > button', (b) => b.id), 'here');

    // Discarded after a question, it is never sent, and the one behind it goes.
    await page.click('#unsent [data-discard]');
    await drawn(page, '.sheet');
    assert.deepEqual(
      await page.$eval('.sheet', (f) => [
        f.querySelector('h2').textContent,
        f.querySelector('p').textContent,
        f.querySelector('[type="submit"]').className,
      ]),
      ['Discard this action?', 'It will not be sent.', 'btn danger'],
    );
    await page.click('.sheet [type="submit"]');
    await page.waitForFunction(() => !document.querySelector('#unsent'));
    assert.deepEqual(changes(fake), ['PATCH /api/tickets/t1/status', 'POST /api/tickets/t1/comments']);
    assert.deepEqual(noteTexts(fake, 't1'), [...before, 'Throw <i>me</i> away & "now"']);
    assert.deepEqual(await stored(page), []);
    assert.deepEqual(errors, []);
  } finally {
    await day.close();
  }
});

test('a hanging upload holds only its own job; an action behind a refused one says so at once', async () => {
  const day = await fieldDay();
  const { page, context, fake, errors } = day;
  try {
    await openTicket(page, 't1');
    const upload = fake.holdNext('POST', '/api/tickets/t1/attachments');
    await page.setInputFiles('#photo', await picture(page));
    await upload.reached;

    // Another job, while the photo hangs: started at once, with its own word.
    await openTicket(page, 't3');
    await afterAction(page, () => page.click('#ack'));
    assert.deepEqual(await toastText(page), { text: 'Started.', cls: 'toast show' });
    assert.deepEqual(changes(fake), ['PATCH /api/tickets/t3/status']);
    upload.letGo();
    await until('the photo sent', () => changes(fake).includes('POST /api/tickets/t1/attachments'));

    // A note kept offline is refused once back; the next note, taken online, is not parked silently.
    await context.setOffline(true);
    await page.fill('#cf input[name="body"]', 'Kept while offline');
    await afterAction(page, () => page.click('#cf button[type="submit"]'));
    fake.refuseNext('POST', '/api/tickets/t3/comments', 403, 'This job is assigned to someone else.');
    await context.setOffline(false);
    await page.waitForSelector('#unsent [data-retry]');
    const sent = changes(fake).length;
    await page.fill('#cf input[name="body"]', 'Taken online');
    await afterAction(page, () => page.click('#cf button[type="submit"]'));
    assert.deepEqual(await toastText(page), {
      text: 'Not sent: an earlier action on this job was refused. Retry or discard it under "Not sent yet".',
      cls: 'toast show bad',
    });
    assert.deepEqual(
      (await unsent(page)).map(([w, text, s]) => [w, text.replace(/^\d\d:\d\d/, 'hh:mm'), s]),
      [
        ['Note', 'hh:mm · Kept while offline | This job is assigned to someone else.', 'Retry,Discard'],
        ['Note', 'hh:mm · Taken online', 'Waits behind the failed one'],
      ],
    );
    assert.equal(changes(fake).length, sent, 'nothing sent behind the refused one');
    assert.deepEqual(errors, []);
  } finally {
    await day.close();
  }
});

test('the whole day opens offline, and what waits shows on Jobs, the ticket and the header until all is sent', async () => {
  const day = await fieldDay();
  const { page, context, errors } = day;
  const kept = (id) =>
    page.evaluate(async (what) => {
      const { me } = await import('/lib/session.js');
      const { ownerOf } = await import('/rules/outbox.js');
      const db = await (await import('/lib/localdb.js')).localDb();
      return !!(await db.copy(JSON.stringify([ownerOf(me), what])));
    }, `ticket:${id}`);
  const jobRow = (id) =>
    page.$eval(`.card.list a.row[href="#/ticket?id=${id}"] .end`, (e) =>
      [...e.querySelectorAll('small')].map((x) => x.textContent),
    );
  const openTile = () => page.$eval('.tiles .tile b', (b) => b.textContent);
  const bar = () => page.$eval('.unsent-bar', (b) => (b.hidden ? null : b.querySelector('span').textContent));
  try {
    // Jobs drew with a connection: every listed job is kept for reading offline, never opened or not.
    await until('the day kept', async () => (await kept('t1')) && (await kept('t2')));
    const open = Number(await openTile());
    assert.equal(await bar(), null);
    // In the app the page's code ships inside it; here the development server serves it.
    await page.evaluate(() => import('/screens/ticket.js'));
    await context.setOffline(true);

    await openTicket(page, 't2');
    assert.match(await offlineLine(page), /^Offline · as of \d\d:\d\d$/);
    await page.click('#resolve');
    await page.fill('.sheet textarea', 'Cord swapped');
    await page.click('.sheet [type="submit"]');
    await page.waitForFunction(() => location.hash === '#/jobs' && document.querySelector('.dark-head'));
    assert.deepEqual(await jobRow('t2'), ['Resolved', 'Not sent yet']);
    assert.equal(Number(await openTile()), open - 1, 'a job marked fixed no longer counts as open');
    assert.equal(await bar(), '1 action not sent yet');

    await openTicket(page, 't1');
    await afterAction(page, () => page.click('#ack'));
    assert.equal(await bar(), '2 actions not sent yet');
    assert.match(await page.$eval('main .card.stack small.muted:last-child', (s) => s.textContent), /^Acknowledged · /);

    await page.evaluate(() => {
      location.hash = '#/jobs';
    });
    await page.waitForSelector('.dark-head');
    assert.deepEqual(await jobRow('t1'), ['Acknowledged', 'Not sent yet']);
    assert.deepEqual(await jobRow('t2'), ['Resolved', 'Not sent yet']);
    assert.equal(await bar(), '2 actions not sent yet');

    // The service is out of reach though the device is online; once it answers, "Send now" sends.
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    await context.setOffline(false);
    await until('the tries end', async () => (await bar()) === '2 actions not sent yet');
    await page.unroute('**/api/**');
    // "Send now", unless a screen's own fresh answer has already woken the sender (it may:
    // any answer from the service sends what waits at once).
    await page
      .locator('.unsent-bar:not([hidden]) [data-send-now]')
      .click({ timeout: 5000 })
      .catch(() => {});
    await page.waitForFunction(() => document.querySelector('#toast')?.textContent === 'All sent.');
    await page.waitForFunction(() => document.querySelector('.unsent-bar').hidden);
    assert.deepEqual(errors, []);
  } finally {
    await day.close();
  }
});

test('after a restart offline, a job started offline shows as started and one marked fixed is not open', async () => {
  const day = await fieldDay();
  const { context, fake, errors } = day;
  let { page } = day;
  const jobRow = (id) =>
    page.$eval(`.card.list a.row[href="#/ticket?id=${id}"] .end`, (e) =>
      [...e.querySelectorAll('small')].map((x) => x.textContent),
    );
  const openTile = () => page.$eval('.tiles .tile b', (b) => Number(b.textContent));
  try {
    const open = await openTile();
    // Jobs drew with a connection: t1 is kept for reading offline.
    await until('t1 kept', () =>
      page.evaluate(async () => {
        const { me } = await import('/lib/session.js');
        const { ownerOf } = await import('/rules/outbox.js');
        const db = await (await import('/lib/localdb.js')).localDb();
        return !!(await db.copy(JSON.stringify([ownerOf(me), 'ticket:t1'])));
      }),
    );
    await page.evaluate(() => import('/screens/ticket.js'));
    await openTicket(page, 't2');
    await context.setOffline(true);
    await page.click('#resolve');
    await page.fill('.sheet textarea', 'Cord swapped');
    await page.click('.sheet [type="submit"]');
    await page.waitForFunction(() => location.hash === '#/jobs' && document.querySelector('.dark-head'));
    await openTicket(page, 't1');
    await afterAction(page, () => page.click('#ack'));

    // The app closes and starts again, the service still out of reach (the app's own page
    // ships inside it; here the development server serves it).
    const url = new URL(page.url());
    url.hash = '';
    await page.close();
    await context.setOffline(false);
    page = await context.newPage();
    page.on('pageerror', (e) => errors.push(e));
    await page.route('**/api/**', (r) => r.abort('internetdisconnected'));
    await page.goto(url.href);
    await page.waitForSelector('.dark-head');
    assert.match(await offlineLine(page), /^Offline · as of \d\d:\d\d$/);
    assert.deepEqual(await jobRow('t1'), ['Acknowledged', 'Not sent yet'], 'started, not New');
    assert.equal(await openTile(), open - 1, 'the job marked fixed is not counted as open');
    await openTicket(page, 't1');
    assert.match(await page.$eval('main .card.stack small.muted:last-child', (s) => s.textContent), /^Acknowledged · /);
    assert.equal(await page.$eval('main .row2 > button', (b) => b.id), 'here', 'the started job offers arrival');
    assert.deepEqual(changes(fake), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await day.close();
  }
});

test('a 401 pauses the outbox: nothing is dropped, another person sends nothing, the same person signing in again sends it', async () => {
  const day = await fieldDay();
  const { page, context, fake, errors } = day;
  try {
    await openTicket(page, 't2');
    await context.setOffline(true);
    await page.fill('#cf input[name="body"]', 'Kept across sign-in');
    await afterAction(page, () => page.click('#cf button[type="submit"]'));
    fake.expireAll();
    await context.setOffline(false);
    await page.waitForSelector('#lf');
    assert.deepEqual(await toastText(page), { text: 'Please sign in again.', cls: 'toast show' });
    assert.equal((await stored(page)).length, 1, 'kept');

    await signIn(page, 'support@acme.test');
    await page.waitForSelector('nav.tabs');
    await page.waitForTimeout(500);
    assert.deepEqual(changes(fake), [], "never with another person's token");
    await page.evaluate(async () => (await import('/app.js')).signOut());

    await signIn(page, 'tech@acme.test');
    await until('the note sent', () => changes(fake).length === 1);
    assert.deepEqual(changes(fake), ['POST /api/tickets/t2/comments']);
    assert.deepEqual(noteTexts(fake, 't2').filter((b) => b === 'Kept across sign-in').length, 1);
    await until('the outbox empty', async () => (await stored(page)).length === 0);
    assert.deepEqual(errors, []);
  } finally {
    await day.close();
  }
});

test('sign-out with actions not sent asks first; confirmed, they are discarded', async () => {
  const day = await fieldDay();
  const { page, context, fake } = day;
  try {
    await openTicket(page, 't1');
    await context.setOffline(true);
    await afterAction(page, () => page.click('#ack'));
    await page.evaluate(() => {
      location.hash = '#/jobs';
    });
    await page.waitForSelector('.dark-head #so');
    await page.click('#so');
    await drawn(page, '.sheet');
    assert.deepEqual(
      await page.$eval('.sheet', (f) => [
        f.querySelector('h2').textContent,
        f.querySelector('p').textContent,
        f.querySelector('[type="submit"]').className,
        f.querySelector('[type="submit"]').textContent,
      ]),
      ['Sign out?', "1 action hasn't been sent yet. Sign out anyway?", 'btn danger', 'Sign out'],
    );
    await page.click('.sheet [data-r="0"]');
    assert.equal((await stored(page)).length, 1, 'cancelled: kept');

    await page.click('#so');
    await page.waitForSelector('.sheet');
    await page.click('.sheet [type="submit"]');
    await page.waitForSelector('#lf');
    assert.deepEqual(await stored(page), []);
    await context.setOffline(false);
    await signIn(page, 'tech@acme.test');
    await page.waitForSelector('.dark-head');
    await page.waitForTimeout(300);
    assert.deepEqual(changes(fake), []);
  } finally {
    await day.close();
  }
});

test("offline, Jobs and the day's tickets read from their last good answer; others show the error screen", async () => {
  const day = await fieldDay();
  const { page, context, errors } = day;
  try {
    await openTicket(page, 't1');
    const fresh = await page.$eval('main', (m) => m.querySelector('.headline').textContent);
    await context.setOffline(true);
    await page.evaluate(() => {
      location.hash = '#/jobs';
    });
    await page.waitForSelector('.dark-head');
    assert.match(await offlineLine(page), /^Offline · as of \d\d:\d\d$/);
    assert.deepEqual(await page.$$eval('.card.list a.row', (as) => as.map((a) => a.getAttribute('href'))), [
      '#/ticket?id=t1',
      '#/ticket?id=t2',
    ]);
    await drawn(page, 'main > p.note.warn');

    await openTicket(page, 't1');
    assert.match(await offlineLine(page), /^Offline · as of \d\d:\d\d$/);
    assert.equal(await page.$eval('main .headline', (h) => h.textContent), fresh);

    // A ticket that is not among the day's jobs was never kept.
    await page.evaluate(() => {
      location.hash = '#/ticket?id=t3';
    });
    await page.waitForSelector('#retry');
    assert.equal(await page.$eval('main p', (p) => p.textContent), 'You are offline.');

    await context.setOffline(false);
    await page.click('#retry');
    await page.waitForSelector('main .headline');
    assert.equal(await offlineLine(page), null);
    assert.deepEqual(errors, []);
  } finally {
    await day.close();
  }
});
