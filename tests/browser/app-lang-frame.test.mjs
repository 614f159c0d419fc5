// The page frame in Kiswahili: the tab bar (also after a switch made while signed in), the
// find palette with a result, the shortcuts dialog, a sheet's own buttons, and, working
// offline against the stand-in service, the offline line, the outbox's toasts and the line
// of actions not sent yet; none of the catalogue's English left, nothing wider than 360 px.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeService } from '../../tools/fake-service.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { openApp, startSession, toastText, tryDemo } from './app-helpers.mjs';
import { assertNarrow, englishLeft, visibleTexts } from './lang-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const tabNames = (page) => page.$$eval('nav.tabs a span', (spans) => spans.map((s) => s.textContent));

async function noEnglish(page, where) {
  assert.deepEqual(await englishLeft(page), [], where);
  await assertNarrow(page, where);
  await page.setViewportSize({ width: 420, height: 860 });
}

test('the frame, the palette, the shortcuts and a sheet read in Kiswahili, and a switch renames the tabs in place', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'admin');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && document.querySelector('nav.tabs'));
  assert.deepEqual(await tabNames(page), ['Jobs', 'Tickets', 'Customers', 'Sales', 'Admin']);

  // Switched while signed in: the frame is drawn again in the new language, no reload.
  await page.evaluate(() => {
    document.querySelector('nav.tabs').dataset.before = '';
  });
  await page.evaluate(async () => (await import('/lib/lang.js')).setLanguage('sw'));
  await page.waitForFunction(() => document.querySelector('nav.tabs a span').textContent === 'Kazi');
  assert.deepEqual(await tabNames(page), ['Kazi', 'Tiketi', 'Wateja', 'Mauzo', 'Usimamizi']);
  assert.equal(await page.getAttribute('nav.tabs', 'aria-label'), 'Vichupo vikuu');
  assert.equal(await page.getAttribute('#settings', 'aria-label'), 'Mipangilio');

  await page.evaluate(() => {
    location.hash = '#/admin';
  });
  await page.waitForSelector('nav.tabs a.on[href="#/admin"]');
  await page.waitForSelector('.big-num');
  assert.equal(await page.getAttribute('#so', 'aria-label'), 'Toka');
  await noEnglish(page, 'tab bar');

  // The palette, found by the Kiswahili name of a screen.
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Control+k');
  await page.waitForSelector('#pal-q');
  assert.equal(await page.getAttribute('#pal-q', 'placeholder'), 'Mteja, tiketi au skrini');
  await page.fill('#pal-q', 'mauz');
  await page.waitForFunction(() => document.querySelector('#pal-status').textContent === 'Tokeo 1.');
  const found = await visibleTexts(page);
  for (const text of ['Skrini', 'Mauzo', 'Tafuta mteja, tiketi au skrini', 'Matokeo']) {
    assert.ok(found.includes(text), text);
  }
  await noEnglish(page, 'palette');
  await page.fill('#pal-q', 'zzzq');
  await page.waitForFunction(() => document.querySelector('#pal-status').textContent === 'Hakuna kilichopatikana.');
  await noEnglish(page, 'palette, nothing found');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.palette'));

  // The shortcuts: every row in Kiswahili; the keys keep their names.
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('?');
  await page.waitForSelector('.keys-sheet');
  assert.equal(await page.textContent('#keys-t'), 'Njia za mkato za kibodi');
  const rows = await page.$$eval('.keys dd', (dds) => dds.map((d) => d.textContent));
  assert.equal(rows.length, 8);
  assert.ok(rows.includes('Rudi') && rows.includes('Onyesha njia hizi za mkato'), rows.join(' | '));
  assert.equal(await page.textContent('.keys-sheet button'), 'Funga');
  await noEnglish(page, 'shortcuts');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.sheet-backdrop'));

  // A sheet's own buttons: the default confirm and Cancel, which follow a switch while open.
  await page.evaluate(() => {
    import('/app.js').then((app) => app.sheet({ title: 'Norvane' }));
  });
  await page.waitForSelector('.sheet');
  const buttons = () => page.$$eval('.sheet .row2 button', (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(await buttons(), ['Ghairi', 'Sawa']);
  await noEnglish(page, 'sheet');
  await page.evaluate(async () => (await import('/lib/lang.js')).setLanguage('en'));
  assert.deepEqual(await buttons(), ['Cancel', 'OK']);
  await page.evaluate(async () => (await import('/lib/lang.js')).setLanguage('sw'));
  assert.deepEqual(await buttons(), ['Ghairi', 'Sawa']);
  await page.keyboard.press('Escape');

  // Signing out asks in a sheet whose Cancel is the sheet's own.
  await page.click('#so');
  await page.waitForSelector('.sheet');
  assert.deepEqual(await buttons(), ['Ghairi', 'Toka']);
  await noEnglish(page, 'sign-out sheet');
  await page.keyboard.press('Escape');

  // A wide window: the list beside a ticket is named after its tab, renamed by a switch.
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click('nav.tabs a[href="#/tickets"]');
  await page.waitForSelector('.card.list > a.row');
  await page.click('.card.list > a.row:nth-child(1)');
  await page.waitForSelector('#side .side-title');
  assert.equal(await page.getAttribute('.bar a[data-back]', 'aria-label'), 'Rudi');
  const side = () =>
    page.$eval('#side', (s) => [s.getAttribute('aria-label'), s.querySelector('.side-title').textContent]);
  assert.deepEqual(await side(), ['Tiketi', 'Tiketi']);
  await page.evaluate(async () => (await import('/lib/lang.js')).setLanguage('en'));
  assert.deepEqual(await side(), ['Tickets', 'Tickets']);
  await page.waitForFunction(() => document.querySelector('.bar a[data-back]').getAttribute('aria-label') === 'Back');
  assert.deepEqual(errors, []);
  await context.close();
});

test('offline in Kiswahili: the offline line, the outbox toasts and the count of actions not sent', async () => {
  const fake = await startFakeService({ port: 0 });
  const server = await startDevServer({ service: fake.origin });
  const { context, page, errors } = await openApp(
    { browser: session.browser, url: server.url },
    { storage: { 'nvt.lang': 'sw' } },
  );
  try {
    await page.waitForSelector('#lf');
    await page.fill('input[name="tenant"]', 'acme');
    await page.fill('input[name="email"]', 'tech@acme.test');
    await page.fill('input[name="password"]', 'vexa');
    await page.click('#lf button[type="submit"]');
    await page.waitForSelector('.dark-head');
    await page.evaluate(() => {
      location.hash = '#/ticket?id=t1';
    });
    await page.waitForSelector('main .headline');
    // In the app the page's code ships inside it; here the development server serves it.
    await page.evaluate(() => import('/lib/offline.js'));
    await context.setOffline(true);

    await page.$eval('main.content', (m) => m.setAttribute('data-old', ''));
    await page.click('#ack');
    await page.waitForSelector('main.content:not([data-old]) .headline');
    assert.equal((await toastText(page)).text, 'Imehifadhiwa. Itatumwa ukirudi mtandaoni.');
    const line = await page.$eval('main.content > p.note.warn', (p) => p.textContent);
    assert.match(line, /^Nje ya mtandao · taarifa za saa \d\d:\d\d$/);
    const bar = () =>
      page.$eval('.unsent-bar', (b) => (b.hidden ? null : [...b.children].map((c) => c.textContent.trim())));
    assert.deepEqual(await bar(), ['Kitendo 1 bado hakijatumwa', 'Tuma sasa']);
    await noEnglish(page, 'ticket offline');

    await context.setOffline(false);
    await page.waitForFunction(() => document.querySelector('#toast')?.textContent === 'Vyote vimetumwa.');
    await page.waitForFunction(() => document.querySelector('.unsent-bar').hidden);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await server.close();
    await fake.close();
  }
});
