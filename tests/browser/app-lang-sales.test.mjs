// The sales demo in Kiswahili: the Sales screen with a coverage check and a lead's stage
// sheet, New lead, and the customer search with and without results. None of the
// catalogue's English is left on screen, dates read in Kenyan Kiswahili, and nothing is
// wider than a 360 px window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, startSession, toastText, tryDemo } from './app-helpers.mjs';
import { SW_MONTHS, assertNarrow, englishLeft, visibleTexts } from './lang-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

/**
 * The catalogue's English on these screens. The header's own buttons (Back, settings,
 * Sign out) belong to the page frame, whose walk checks them; the screen's title counts.
 */
async function screenEnglish(page) {
  const frame = await page.evaluate(() =>
    [...document.querySelectorAll('header.bar > :not(h1)')].flatMap((el) =>
      [el.textContent, el.getAttribute('aria-label'), el.getAttribute('title')].map((v) => (v ?? '').trim()),
    ),
  );
  return (await englishLeft(page)).filter((found) => !frame.includes(found.slice(found.indexOf(': ') + 2)));
}

/** Each text must be on screen, and no English from the catalogue with it. */
async function readsInKiswahili(page, where, words) {
  const texts = await visibleTexts(page);
  for (const text of words) assert.ok(texts.includes(text), `${where}: "${text}" in ${JSON.stringify(texts)}`);
  assert.deepEqual(await screenEnglish(page), [], where);
}

const sheetGone = (page) => page.waitForSelector('.sheet-backdrop', { state: 'detached' });

test('the sales demo in Kiswahili: pipeline, coverage, a lead, New lead and the customer search, at 360 px', async () => {
  const { context, page, errors } = await openApp(session, { storage: { 'nvt.lang': 'sw' } });
  await tryDemo(page, 'sales');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
  await page.evaluate(() => {
    location.hash = '#/sales';
  });
  await page.waitForSelector('button.row[data-lead]');

  // The pipeline and the leads to follow up.
  await readsInKiswahili(page, 'sales', [
    'Mauzo',
    'Watarajiwa wazi',
    'Ukaguzi',
    'Wamejiunga',
    'Angalia kama mtandao unafika',
    'Hapa',
    'Andika mahali',
    'Mteja mtarajiwa mpya',
    'Wa kufuatilia',
    'Amewasiliana',
    'Mpya',
    'Mteja 1 amechelewa kufuatiliwa',
  ]);
  const followUp = await page.$eval('button.row[data-lead="l1"] small', (s) => s.textContent);
  const when = /^Survey 14:00 · (.+)$/.exec(followUp)?.[1] ?? '';
  const day = /^\d{1,2} (\S+)$/.exec(when);
  assert.ok(/^\d{2}:\d{2}$/.test(when) || (day && SW_MONTHS.includes(day[1])), `a Kiswahili time or date: ${followUp}`);
  await assertNarrow(page, 'sales');

  // Enter location: the sheet, a refused point, then a check with free ports.
  await page.click('#coords');
  await page.waitForSelector('.sheet input[name="c"]');
  await readsInKiswahili(page, 'location sheet', ['Mahali', 'Angalia', 'Latitudo, longitudo']);
  await page.fill('.sheet input[name="c"]', '-1.2195 36.8868');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('.sheet #sheet-msg');
  assert.deepEqual(await toastText(page), { text: 'Andika hivi: -1.2195, 36.8868', cls: 'toast show bad' });
  assert.deepEqual(await screenEnglish(page), [], 'refused point');
  await assertNarrow(page, 'location sheet');
  await page.fill('.sheet input[name="c"]', '-1.2195, 36.8868');
  await page.click('.sheet button[type="submit"]');
  await sheetGone(page);
  await page.waitForSelector('#cov a');
  const coverage = await page.$eval('#cov', (c) => ({
    note: c.querySelector('.note').textContent,
    ports: [...c.querySelectorAll('.list .row > small')].map((s) => s.textContent),
    link: c.querySelector('a').textContent,
  }));
  assert.deepEqual(coverage, {
    note: 'Mtandao unafika: Closure C-17 iko umbali wa 127 m, ina port 6 zilizo wazi.',
    ports: ['6/8 wazi', '0/16 wazi'],
    link: 'Hifadhi mteja mtarajiwa hapa',
  });
  assert.deepEqual(await screenEnglish(page), [], 'coverage');
  await assertNarrow(page, 'coverage');

  // A lead's stage sheet: its words and stages, the refusal, and a saved change.
  await page.click('button.row[data-lead="l2"]');
  await page.waitForSelector('.sheet select[name="stage"]');
  const sheet = await page.$eval('.sheet', (s) => ({
    options: [...s.querySelectorAll('select[name="stage"] option')].map((o) => o.textContent),
    ok: s.querySelector('button[type="submit"]').textContent,
  }));
  assert.deepEqual(sheet, {
    options: ['Mpya', 'Amewasiliana', 'Anafaa', 'Ukaguzi', 'Amepewa bei', 'Amejiunga', 'Amepotea'],
    ok: 'Hifadhi',
  });
  await readsInKiswahili(page, 'stage sheet', ['Hatua', 'Sababu (kama amepotea)']);
  await assertNarrow(page, 'stage sheet');
  await page.selectOption('.sheet select[name="stage"]', 'LOST');
  await page.click('.sheet button[type="submit"]');
  await page.waitForSelector('.sheet #sheet-msg');
  assert.deepEqual(await toastText(page), { text: 'Sema kwa nini amepotea.', cls: 'toast show bad' });
  assert.deepEqual(await screenEnglish(page), [], 'refused stage');
  await page.selectOption('.sheet select[name="stage"]', 'QUALIFIED');
  await page.click('.sheet button[type="submit"]');
  await sheetGone(page);
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Imehifadhiwa.');
  await page.waitForFunction(() => document.querySelector('button.row[data-lead="l2"] .tag')?.textContent === 'Anafaa');
  assert.deepEqual(await screenEnglish(page), [], 'saved stage');

  // New lead.
  await page.click('a[href="#/lead-new"]');
  await page.waitForSelector('#lf');
  await readsInKiswahili(page, 'new lead', ['Mteja mtarajiwa mpya', 'Jina', 'Hifadhi mteja mtarajiwa']);
  await assertNarrow(page, 'new lead');

  // The customer search: too short, with results, and with none.
  await page.evaluate(() => {
    location.hash = '#/customers';
  });
  await page.waitForSelector('#sf');
  const field = await page.$eval('#sf input', (i) => [i.placeholder, i.getAttribute('aria-label')]);
  assert.deepEqual(field, ['Jina, simu au namba ya akaunti', 'Tafuta wateja']);
  await readsInKiswahili(page, 'customers', ['Wateja']);
  const search = async (text) => {
    await page.fill('#sf input[name="q"]', text);
    await page.press('#sf input[name="q"]', 'Enter');
  };
  await search('f');
  await page.waitForSelector('#res > p');
  await readsInKiswahili(page, 'short search', ['Andika angalau herufi au tarakimu 2.']);
  await search('07');
  await page.waitForFunction(() => document.querySelectorAll('#res a.row').length === 4);
  assert.deepEqual(await screenEnglish(page), [], 'customers found');
  await assertNarrow(page, 'customers found');
  await search('zzz');
  await page.waitForSelector('#res .card.list > p');
  await readsInKiswahili(page, 'no customer', ['Hakuna mteja aliyepatikana.']);
  await assertNarrow(page, 'no customer');
  assert.deepEqual(errors, []);
  await context.close();
});
