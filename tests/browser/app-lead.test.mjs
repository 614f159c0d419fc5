// The New lead form: its fields, the place it is saved at (the checked point, else the
// phone's position at save time, else none), the body sent, and a failed save.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openApp, acmeService, acmeSession, envelope, toastText, drawn } from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const SALES = ['CRM:LEADS:VIEW', 'CRM:LEADS:CREATE'];

// Counts the page's requests for the position, so a test can tell it was never asked.
function countLocate() {
  const geo = navigator.geolocation;
  const ask = geo.getCurrentPosition.bind(geo);
  globalThis.__located = 0;
  geo.getCurrentPosition = (...args) => {
    globalThis.__located++;
    return ask(...args);
  };
}

/** Opens the form at `hash` for ACME's sales person; `saveAnswer` answers the POST of the lead. */
async function openForm(hash, { saveAnswer = () => envelope({ id: 'new' }), position = null } = {}) {
  const service = acmeService({
    'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: SALES } }),
    'POST /api/crm/leads': (call) => saveAnswer(call),
    'GET /api/crm/leads': () => envelope({ content: [], totalElements: 0 }),
    'GET /api/crm/leads/stats': () => envelope({ total: 0, byStage: {}, overdueFollowUps: 0 }),
  });
  const opened = await openApp(session, {
    hash,
    storage: { 'nvt.session': acmeSession({ perms: SALES, userId: 'u-77' }) },
    service,
    init: countLocate,
  });
  if (position) {
    await opened.context.grantPermissions(['geolocation']);
    await opened.context.setGeolocation(position);
  }
  await opened.page.waitForSelector('#lf');
  return opened;
}

const posted = (calls) => calls.filter((c) => c.method === 'POST' && c.path === '/api/crm/leads').map((c) => c.body);

async function fillAndSave(page, values) {
  for (const [name, value] of Object.entries(values)) {
    if (name === 'source') await page.selectOption(`#lf [name="${name}"]`, value);
    else await page.fill(`#lf [name="${name}"]`, value);
  }
  await page.click('#lf button[type="submit"]');
}

const savedAndBack = (page) =>
  page.waitForFunction(() => location.hash === '#/sales' && document.querySelector('.tiles.three'));

test('from a coverage result: the form, the point with five decimals, and the body sent without asking for the position', async () => {
  const { context, page, calls, errors } = await openForm('#/lead-new?lat=-1.2195&lon=36.8868', {
    position: { latitude: 5, longitude: 5 },
  });
  await drawn(page, '#lf');
  const form = await page.$eval('#app', (app) => {
    const lf = app.querySelector('form#lf');
    return {
      title: app.querySelector('.bar h1').textContent,
      back: app.querySelector('.bar a.iconbtn').getAttribute('href'),
      tabs: app.querySelector('nav.tabs'),
      cls: lf.className,
      fields: [...lf.querySelectorAll(':scope > label.field')].map((l) => {
        const c = l.querySelector('input, select, textarea');
        return [
          l.querySelector(':scope > span').textContent,
          c.tagName,
          c.name,
          c.getAttribute('type'),
          c.getAttribute('inputmode'),
          c.required,
          c.getAttribute('autocomplete'),
          c.hasAttribute('autofocus'),
          c.getAttribute('placeholder'),
          c.getAttribute('rows'),
          c.className,
        ];
      }),
      sources: [...lf.querySelectorAll('select[name="source"] option')].map((o) => [o.value, o.textContent]),
      source: lf.querySelector('select').value,
      gps: [lf.querySelector('small#gps').className, lf.querySelector('#gps').textContent],
      save: [
        lf.lastElementChild.tagName,
        lf.lastElementChild.type,
        lf.lastElementChild.className,
        lf.lastElementChild.textContent,
      ],
      focused: document.activeElement.name,
    };
  });
  assert.deepEqual(form, {
    title: 'New lead',
    back: '#/sales',
    tabs: null,
    cls: 'card stack',
    fields: [
      ['Name', 'INPUT', 'fullName', null, null, true, 'off', true, null, null, ''],
      ['Phone', 'INPUT', 'phone', 'tel', 'tel', true, null, false, null, null, ''],
      ['Address / building', 'INPUT', 'address', null, null, false, null, false, null, null, ''],
      ['How did they find us?', 'SELECT', 'source', null, null, false, null, false, null, null, 'sel'],
      ['Notes', 'TEXTAREA', 'notes', null, null, false, null, false, 'Plan they want, best time to call…', '3', ''],
    ],
    sources: [
      ['FIELD_SALES', 'Field visit'],
      ['WALK_IN', 'Walk-in'],
      ['PHONE', 'Phone call'],
      ['REFERRAL', 'Referral'],
      ['SOCIAL_MEDIA', 'Social media'],
      ['HOTSPOT', 'Hotspot customer'],
      ['OTHER', 'Other'],
    ],
    source: 'FIELD_SALES',
    gps: ['muted', 'Location saved: -1.21950, 36.88680'],
    save: ['BUTTON', 'submit', 'btn', 'Save lead'],
    focused: 'fullName',
  });

  await fillAndSave(page, { fullName: '  Grace Achieng ', phone: ' 0712 345 678 ', address: '   ' });
  await savedAndBack(page);
  assert.deepEqual(posted(calls), [
    {
      fullName: 'Grace Achieng',
      phone: '0712 345 678',
      address: null,
      source: 'FIELD_SALES',
      notes: null,
      latitude: -1.2195,
      longitude: 36.8868,
      assignedToId: 'u-77',
    },
  ]);
  assert.equal(await page.evaluate(() => globalThis.__located), 0);
  assert.deepEqual(await toastText(page), { text: 'Lead saved.', cls: 'toast show' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('without a point: the position at save time, or no place at all when location is off', async () => {
  const cases = [
    ['location on', { latitude: -0.0917, longitude: 34.768 }, -0.0917, 34.768],
    ['location off', null, null, null],
    ['an unreadable point in the route', { latitude: 1.25, longitude: 2.5 }, 1.25, 2.5, '#/lead-new?lat=%3Cb%3E&lon=1'],
  ];
  for (const [what, position, latitude, longitude, hash = '#/lead-new'] of cases) {
    const { context, page, calls } = await openForm(hash, { position });
    assert.equal(
      await page.$eval('#gps', (e) => e.textContent),
      'Location will be taken from your phone if allowed.',
      what,
    );
    await fillAndSave(page, {
      fullName: 'Kiosk',
      phone: '0700000001',
      address: ' Stage 3 ',
      source: 'REFERRAL',
      notes: ' 10 Mbps\nafter 6 ',
    });
    await savedAndBack(page);
    assert.deepEqual(
      posted(calls),
      [
        {
          fullName: 'Kiosk',
          phone: '0700000001',
          address: 'Stage 3',
          source: 'REFERRAL',
          notes: '10 Mbps\nafter 6',
          latitude,
          longitude,
          assignedToId: 'u-77',
        },
      ],
      what,
    );
    assert.equal(await page.evaluate(() => globalThis.__located), 1, what);
    await context.close();
  }
});

test('a failed save keeps the form and what was typed; an empty name sends nothing', async () => {
  let answer = { status: 400, body: { success: false, message: 'A lead with this phone exists.' } };
  const { context, page, calls } = await openForm('#/lead-new?lat=1&lon=2', { saveAnswer: () => answer });
  await fillAndSave(page, { phone: '0711' });
  assert.equal(await page.$eval('#lf input[name="fullName"]', (i) => i.validity.valueMissing), true);
  await fillAndSave(page, { fullName: 'Dup', notes: 'keep me' });
  await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'A lead with this phone exists.');
  await page.waitForSelector('#lf button[type="submit"]:not([disabled])');
  assert.deepEqual(await toastText(page), { text: 'A lead with this phone exists.', cls: 'toast show bad' });
  assert.deepEqual(
    await page.$eval('#lf', (f) => [
      location.hash,
      f.fullName.value,
      f.phone.value,
      f.notes.value,
      f.querySelector('button[type="submit"]').textContent,
    ]),
    ['#/lead-new?lat=1&lon=2', 'Dup', '0711', 'keep me', 'Save lead'],
  );
  answer = envelope(null);
  await page.click('#lf button[type="submit"]');
  await savedAndBack(page);
  assert.equal(posted(calls).length, 2);
  await context.close();
});

test('leaving a filled form with Back keeps it as a draft, until it is saved', async () => {
  const { context, page, calls, errors } = await openForm('#/lead-new');
  const typed = { fullName: 'Grace Njeri', phone: '0711000222', source: 'REFERRAL', notes: 'Wants 20 Mbps' };
  for (const [name, value] of Object.entries(typed)) {
    if (name === 'source') await page.selectOption(`#lf [name="${name}"]`, value);
    else await page.fill(`#lf [name="${name}"]`, value);
  }
  await page.click('.bar a[aria-label="Back"]');
  await page.waitForSelector('.tiles.three');
  await page.click('a[href="#/lead-new"]');
  await page.waitForSelector('#lf');
  for (const [name, value] of Object.entries(typed)) {
    assert.equal(await page.inputValue(`#lf [name="${name}"]`), value, name);
  }
  assert.equal(await page.inputValue('#lf [name="address"]'), '');
  await page.click('#lf button[type="submit"]');
  await savedAndBack(page);
  assert.equal(posted(calls)[0].fullName, 'Grace Njeri');
  await page.click('a[href="#/lead-new"]');
  await page.waitForSelector('#lf');
  assert.equal(await page.inputValue('#lf [name="fullName"]'), '', 'a saved lead leaves no draft');
  assert.equal(await page.inputValue('#lf [name="source"]'), 'FIELD_SALES');
  assert.deepEqual(errors, []);
  await context.close();
});
