// The field and desk lists in Kiswahili: the technician's Jobs screen and a job worked up
// to the Mark fixed sheet, and the support desk's ticket queue through its chips, with
// none of the catalogue's English left on screen, Kenyan formats, and nothing wider than
// a 360 px window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createDemo } from '../../web/demo.js';
import { acmeService, acmeSession, envelope, openApp, startSession, tryDemo } from './app-helpers.mjs';
import { SW_MONTHS, assertNarrow, englishLeft, visibleTexts } from './lang-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

// A time today ("14:05") or a day and a Kiswahili month ("13 Des"), as the ticket shows them.
const kenyanWhen = (text) => {
  const m = /^(?:\d\d:\d\d|\d{1,2} (\S+))$/.exec(text);
  return !!m && (m[1] === undefined || SW_MONTHS.includes(m[1]));
};

test("the technician's Jobs screen and a job up to the Mark fixed sheet, in Kiswahili at 360 px", async () => {
  const { context, page, errors } = await openApp(session, { storage: { 'nvt.lang': 'sw' } });
  await context.grantPermissions(['geolocation']);
  await context.setGeolocation({ latitude: -1.2195, longitude: 36.8868, accuracy: 12.6 });
  await tryDemo(page, 'tech');
  await page.waitForSelector('.dark-head .tiles');

  const jobs = await visibleTexts(page);
  for (const text of ['Leo', 'Kazi zilizo wazi', 'Zilizochelewa', 'Kazi zangu', 'Toka', 'Mpya']) {
    assert.ok(jobs.includes(text), text);
  }
  const week = jobs.find((text) => / wiki hii$/.test(text));
  const count = /^Kazi (\S+) (imerekebishwa|zimerekebishwa) wiki hii$/.exec(week ?? '');
  assert.ok(count, `the week's count in Kiswahili: ${week}`);
  const n = Number(count[1].replace(/,/g, ''));
  assert.equal(count[1], n.toLocaleString('sw-KE'), 'the count in the Kenyan Kiswahili format');
  assert.equal(count[2], n === 1 ? 'imerekebishwa' : 'zimerekebishwa', 'one or many');
  const dues = await page.$$eval('.card.list .due', (ds) => ds.map((d) => d.textContent));
  assert.ok(dues.length > 0);
  for (const text of dues) assert.match(text, /^(amechelewa|zimebaki) (saa|dak) \d+$/);
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'jobs');

  await page.setViewportSize({ width: 420, height: 860 });
  await page.click('.card.list a.row[href="#/ticket?id=t1"]');
  await page.waitForSelector('main .headline');
  const opened = await page.$eval('main .headline ~ small.muted', (s) => s.textContent.replace(/\s+/g, ' '));
  const when = /ilifunguliwa (\d\d:\d\d|\d{1,2} \S+)/.exec(opened);
  assert.ok(when && kenyanWhen(when[1]), `the opening time in a Kenyan format: ${opened}`);
  assert.equal(await page.textContent('#ack'), 'Anza kazi');
  await page.click('#ack');
  await page.waitForSelector('#here');
  await page.click('#here');
  await page.waitForSelector('#arrived');
  const arrived = /^Kufika kumerekodiwa · (.+)$/.exec((await page.textContent('#arrived')).trim());
  assert.ok(arrived && kenyanWhen(arrived[1]), 'the arrival line in Kiswahili, at a Kenyan time');
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'job');

  await page.setViewportSize({ width: 420, height: 860 });
  await page.click('#resolve');
  await page.waitForSelector('.sheet textarea');
  const sheet = await visibleTexts(page);
  for (const text of ['Weka kuwa imerekebishwa', 'Ulifanya nini?']) assert.ok(sheet.includes(text), text);
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'Mark fixed');
  assert.deepEqual(errors, []);
  await context.close();
});

test("the support desk's ticket queue through every chip, in Kiswahili at 360 px", async () => {
  const { context, page, errors } = await openApp(session, { storage: { 'nvt.lang': 'sw' } });
  await tryDemo(page, 'support');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
  await page.evaluate(() => {
    location.hash = '#/tickets';
  });
  await page.waitForSelector('.filters');
  assert.equal(await page.getAttribute('.filters', 'aria-label'), 'Chuja');
  assert.deepEqual(await page.$$eval('.filters button', (bs) => bs.map((b) => b.textContent)), [
    'Wazi',
    'Zimechelewa',
    'Bila fundi',
    'Zote',
  ]);
  assert.ok((await visibleTexts(page)).includes('Tiketi'), 'the title');

  let rows = 0;
  for (const chip of ['open', 'overdue', 'unassigned', 'all']) {
    await page.setViewportSize({ width: 420, height: 860 });
    await page.click(`.filters [data-f="${chip}"]`);
    await page.waitForSelector(`.filters [data-f="${chip}"][aria-pressed="true"]`);
    const texts = await visibleTexts(page);
    const shown = await page.$$eval('.card.list a.row', (as) => as.length);
    rows += shown;
    if (!shown) assert.ok(texts.includes('Hakuna kitu hapa.'), `${chip}: the empty list in Kiswahili`);
    for (const text of await page.$$eval('.card.list .due', (ds) => ds.map((d) => d.textContent))) {
      assert.match(text, /^(amechelewa|zimebaki) (saa|dak) \d+$/, chip);
    }
    assert.deepEqual(await englishLeft(page), [], chip);
    await assertNarrow(page, `tickets: ${chip}`);
  }
  assert.ok(rows > 0, 'the queue shows tickets');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a quiet day and a day offline on the Jobs screen, in Kiswahili at 360 px', async () => {
  // A day with no jobs: the empty list, and the week's count in one form and the other.
  const cases = [
    [1, 'Kazi 1 imerekebishwa wiki hii'],
    [1284, `Kazi ${(1284).toLocaleString('sw-KE')} zimerekebishwa wiki hii`],
  ];
  for (const [resolvedThisWeek, said] of cases) {
    const day = { openJobs: 0, overdueJobs: 0, resolvedThisWeek, jobs: [] };
    const service = acmeService({ 'GET /api/tickets/technician-dashboard': () => envelope(day) });
    const quiet = await openApp(session, { storage: { 'nvt.session': acmeSession(), 'nvt.lang': 'sw' }, service });
    await quiet.page.waitForSelector('.dark-head .tiles');
    const texts = await visibleTexts(quiet.page);
    assert.ok(texts.includes('Hujapewa kazi yoyote. Safi.'), 'the empty day in Kiswahili');
    assert.ok(texts.includes(said), said);
    assert.deepEqual(await englishLeft(quiet.page), []);
    await assertNarrow(quiet.page, 'no jobs');
    assert.deepEqual(quiet.errors, []);
    await quiet.context.close();
  }

  // Offline: the day reads from its last good answer, and a job started meanwhile is
  // marked as not sent yet.
  const demo = createDemo();
  const auth = acmeService();
  let down = false;
  const service = (call) => {
    if (call.path.startsWith('/api/auth/')) return auth(call);
    return down ? 'abort' : demo.answer(call.method, call.path, call.body);
  };
  const { context, page, errors } = await openApp(session, {
    storage: { 'nvt.session': acmeSession(), 'nvt.lang': 'sw' },
    service,
  });
  await page.waitForSelector('.card.list a.row[href="#/ticket?id=t1"]');
  await page.waitForFunction(async () => {
    const { me } = await import('/lib/session.js');
    const { ownerOf } = await import('/rules/outbox.js');
    const db = await (await import('/lib/localdb.js')).localDb();
    return !!(await db.copy(JSON.stringify([ownerOf(me), 'ticket:t1'])));
  });
  down = true;
  await page.click('.card.list a.row[href="#/ticket?id=t1"]');
  await page.waitForSelector('#ack');
  await page.click('#ack');
  await page.waitForSelector('#here');
  await page.evaluate(() => {
    location.hash = '#/jobs';
  });
  await page.waitForSelector('.card.list a.row[href="#/ticket?id=t1"] .tag.warn');
  const marks = await page.$$eval('.card.list a.row .tag.warn', (ts) => ts.map((x) => x.textContent));
  assert.deepEqual(marks, ['Bado haijatumwa']);
  assert.deepEqual(await englishLeft(page), []);
  await assertNarrow(page, 'jobs offline');
  assert.deepEqual(errors, []);
  await context.close();
});
