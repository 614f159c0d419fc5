// The ticket screen: a demo technician working a job from start to fixed; what shows for
// each status, right, contact and place; the requests each action sends; failures and
// refusals that must leave the ticket alone; and hostile service data shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createDemo, timeText } from '../../web/demo.js';
import {
  startSession,
  openApp,
  acmeService,
  acmeSession,
  envelope,
  toastText,
  tryDemo,
  drawn,
  evil,
  nothingRan,
  picture,
  markupOf,
} from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const EDIT = 'HELPDESK:TICKETS:EDIT';
const ASSIGN = 'HELPDESK:TICKETS:ASSIGN';
const VIEW_ALL = 'HELPDESK:TICKETS:VIEW_ALL';
const TECH = ['HELPDESK:TICKETS:VIEW', EDIT];
const LEAD = [...TECH, VIEW_ALL, ASSIGN];

const HOUR = 3600000;

/** A ticket as the service sends it; `over` replaces any field. */
const ticketOf = (over = {}) => ({
  id: 'k1',
  ticketNumber: 'T-5',
  subject: 'No light',
  description: 'Red LOS on the ONU.',
  status: 'NEW',
  priority: 'HIGH',
  category: 'CONNECTIVITY',
  assignedToId: 'u-1',
  assignedToName: 'Ann Tech',
  createdAt: timeText(Date.now() - 30 * 86400000),
  slaDueAt: timeText(Date.now() + 5 * HOUR),
  overdue: false,
  latitude: -1.2195,
  longitude: 36.8868,
  callPhone: '0712 345 678',
  contactAddress: 'Gate B',
  subscriber: {
    id: 's 1',
    name: 'Felix Barasa',
    accountNumber: 'SF1001',
    planName: 'Home 10 Mbps',
    online: true,
    phone: '0799',
    address: 'Mirema Drive',
  },
  comments: [],
  attachments: [],
  ...over,
});

/**
 * A stand-in service for ACME whose ticket `k1` is `t` and whose answers otherwise come
 * from a fresh demo backend (so actions change what the next fetch shows); `over` replaces
 * any route, keyed "METHOD /path".
 */
function ticketService(t, perms, over = {}) {
  const demo = createDemo();
  demo.data.tickets.push(t);
  demo.data.comments[t.id] = t.comments;
  demo.data.attachments[t.id] = t.attachments;
  const fromDemo = (call) => {
    const a = demo.answer(call.method, call.path, call.body);
    if (call.method !== 'GET' || call.path !== `/api/tickets/${encodeURIComponent(t.id)}`) return a;
    // The demo adds its own snapshot and phone; the fixture's own fields stand.
    const data = JSON.parse(a.body).data;
    return envelope({ ...data, subscriber: t.subscriber, callPhone: t.callPhone });
  };
  const base = acmeService({
    'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: perms } }),
  });
  return async (call) => {
    const route = `${call.method} ${call.path.split('?')[0]}`;
    if (over[route]) return over[route](call);
    if (route.startsWith('GET /api/auth/') || route.startsWith('POST /api/auth/')) return base(call);
    return fromDemo(call);
  };
}

// Links handed to the desktop are caught at the host's opener.
const catchLinks = () => {
  window.__opened = [];
  window.__hostBridge = {
    openLink: (u) => {
      window.__opened.push(u);
      return Promise.resolve();
    },
  };
};

async function openTicket({
  t = ticketOf(),
  perms = LEAD,
  over = {},
  hash = '#/ticket?id=k1',
  init = catchLinks,
} = {}) {
  const service = ticketService(t, perms, over);
  const opened = await openApp(session, { hash, storage: { 'nvt.session': acmeSession({ perms }) }, service, init });
  await opened.page.waitForSelector('main .headline');
  return opened;
}

/** What the ticket screen shows, read back as plain values. */
const screen = (page) =>
  page.evaluate(() => {
    const main = document.querySelector('main.content');
    const text = (el) => (el ? el.textContent : null);
    const card = main.querySelector(':scope > .card.stack');
    const contactCard = main.querySelector(':scope > .card.list');
    const customer = contactCard && contactCard.querySelector(':scope > a.row');
    const phoneRow = contactCard && contactCard.querySelector(':scope > div.row.nobd');
    const directions = [...main.querySelectorAll(':scope > button.btn.ghost[data-url]')];
    const photoInput = main.querySelector('#photo');
    return {
      title: text(document.querySelector('.bar h1')),
      back: document.querySelector('.bar a[aria-label="Back"]')?.getAttribute('href') ?? null,
      tabs: document.querySelector('nav.tabs') !== null,
      top: text(card.querySelector('.kv-line > small.muted')),
      prio: text(card.querySelector('.kv-line > .prio')),
      due: text(card.querySelector('.kv-line > .due')),
      subject: text(card.querySelector(':scope > b.headline')),
      description: text(card.querySelector(':scope > p.muted')),
      status: text(card.querySelector(':scope > small.muted')),
      customer: customer && [
        customer.getAttribute('href'),
        text(customer.querySelector('.grow > b')),
        text(customer.querySelector('.grow > small')),
        customer.querySelector(':scope > svg.i') !== null,
      ],
      phone: phoneRow && [
        text(phoneRow.querySelector('.grow > b')),
        text(phoneRow.querySelector('.grow > small')),
        ...[...phoneRow.querySelectorAll(':scope > button.iconbtn.ic')].map((b) => [
          b.getAttribute('aria-label'),
          b.dataset.url,
        ]),
      ],
      directions: directions.map((b) => [b.textContent, b.dataset.url, b.querySelector('svg.i') !== null]),
      // The action controls in the order they stand.
      actions: [...main.querySelectorAll(':scope > .row2 > :not([hidden]), :scope > #resolve, :scope > #assign')].map(
        (e) => `${e.tagName.toLowerCase()}#${e.id}.${e.className.replace(/ /g, '.')}:${e.textContent}`,
      ),
      photoInput: photoInput && [
        photoInput.type,
        photoInput.accept,
        photoInput.getAttribute('capture'),
        photoInput.hidden,
        photoInput.previousElementSibling.id,
      ],
      photos: [...main.querySelectorAll(':scope > small.muted')].map(text),
      section: text(main.querySelector(':scope > h2.section')),
      notes: [...main.querySelectorAll(':scope > .stack > .comment')].map((c) => [
        text(c.querySelector('small')),
        c.lastChild.textContent,
      ]),
      empty: text(main.querySelector(':scope > .stack > p.muted.center')),
      form: (() => {
        const f = main.querySelector(':scope > .stack > form#cf.card.row.nobd');
        if (!f) return null;
        const i = f.elements.body;
        return [
          i.className,
          i.required,
          i.placeholder,
          i.getAttribute('aria-label'),
          text(f.querySelector('button.btn.small')),
        ];
      })(),
    };
  });

/** Waits until an action's render has replaced the screen. */
async function afterAction(page, act) {
  await page.$eval('main.content', (m) => m.setAttribute('data-old', ''));
  await act();
  await page.waitForSelector('main.content:not([data-old]) .headline');
}

/** Width and height from a JPEG's frame header. */
function jpegSize(bytes) {
  for (let i = 2; i + 8 < bytes.length;) {
    if (bytes[i] !== 0xff) return null;
    const marker = bytes[i + 1];
    if (marker >= 0xc0 && marker <= 0xc3) return [bytes.readUInt16BE(i + 7), bytes.readUInt16BE(i + 5)];
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  return null;
}

/** The parts of a multipart body: each with its headers as text and its bytes. */
function multipart(contentType, body) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/.exec(contentType);
  const mark = Buffer.from('--' + (boundary[1] || boundary[2]));
  const parts = [];
  let at = body.indexOf(mark);
  while (at >= 0) {
    const start = at + mark.length;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const next = body.indexOf(mark, start);
    const part = body.subarray(start + 2, next - 2);
    const split = part.indexOf('\r\n\r\n');
    parts.push({ headers: part.subarray(0, split).toString('utf8'), bytes: part.subarray(split + 4) });
    at = next;
  }
  return parts;
}

/** Catches the page's uploads with their bytes; `answer` decides each one's reply. */
async function catchUploads(page, answer = () => envelope({ id: 'f1' })) {
  const uploads = [];
  await page.route(
    (url) => /\/api\/api\/tickets\/[^/]+\/attachments$/.test(url.pathname),
    async (route) => {
      const req = route.request();
      uploads.push({
        path: new URL(req.url()).pathname.slice(4),
        parts: multipart(req.headers()['content-type'], req.postDataBuffer()),
      });
      const r = await answer(uploads.length);
      await route.fulfill({ status: r.status ?? 200, contentType: 'application/json', body: JSON.stringify(r.body) });
    },
  );
  return uploads;
}

const actionCalls = (calls) =>
  calls.filter((c) => c.method !== 'GET' && !c.path.startsWith('/api/auth/')).map((c) => [c.method, c.path, c.body]);

test('a demo technician works a job from the Jobs screen to fixed', async () => {
  const { context, page, errors } = await openApp(session);
  await context.grantPermissions(['geolocation']);
  await context.setGeolocation({ latitude: -1.2195, longitude: 36.8868, accuracy: 12.6 });
  await tryDemo(page, 'tech');
  await page.waitForSelector('.dark-head');
  await page.click('.card.list a.row[href="#/ticket?id=t1"]');
  await drawn(page, 'main .headline');

  let s = await screen(page);
  assert.deepEqual([s.title, s.back, s.tabs], ['T-2291', '#/jobs', false]);
  assert.deepEqual([s.prio, s.top, s.subject], ['High', 'T-2291 · Connectivity', 'No internet since morning']);
  assert.match(s.status, /^New · Victor Omondi · opened \S+/);
  assert.deepEqual(s.customer, ['#/customer?id=s-1001', 'Felix Barasa', 'SF1001 · Home 10 Mbps · offline', true]);
  assert.deepEqual(s.phone, [
    '0733456789',
    'Mirema Drive',
    ['Call', 'tel:0733456789'],
    ['WhatsApp', 'https://wa.me/254733456789'],
  ]);
  assert.deepEqual(s.directions, [
    ['Directions', 'https://www.google.com/maps/dir/?api=1&destination=-1.2195,36.8868', true],
  ]);
  assert.deepEqual(
    s.actions,
    ['button#ack.btn.ghost:Start job', 'button#photo-l.btn.ghost:Photo', 'button#resolve.btn:Mark fixed'],
    'a technician may not assign',
  );
  assert.deepEqual(s.photoInput, ['file', 'image/*', 'environment', true, 'photo-l']);
  assert.deepEqual(s.photos, []);
  assert.equal(s.section, 'Notes');
  assert.equal(s.notes.length, 1);
  assert.match(s.notes[0][0], /^Beatrice \(support\) · \S+ · internal$/);
  assert.equal(s.notes[0][1], 'Called customer, confirmed red LOS light.');
  assert.deepEqual(s.form, ['grow plain', true, 'Add a note for the team', 'Note', 'Add']);

  await afterAction(page, () => page.click('#ack'));
  assert.deepEqual(await toastText(page), { text: 'Started.', cls: 'toast show' });
  s = await screen(page);
  assert.equal(s.actions[0], "button#here.btn.ghost:I've arrived");
  assert.match(s.status, /^Acknowledged · /);

  await afterAction(page, () => page.click('#here'));
  assert.deepEqual(await toastText(page), { text: 'Arrival recorded.', cls: 'toast show' });
  s = await screen(page);
  assert.match(s.notes[1][0], /^You · \d\d:\d\d · internal$/);
  assert.equal(s.notes[1][1], 'Technician on site (±13 m).');
  assert.match(s.status, /^Acknowledged · /, 'arrival leaves the status alone');

  const photo = await picture(page, 800, 600);
  await afterAction(page, () => page.setInputFiles('#photo', photo));
  assert.deepEqual(await toastText(page), { text: 'Photo added.', cls: 'toast show' });
  assert.deepEqual((await screen(page)).photos, ['1 photo attached']);
  await afterAction(page, () => page.setInputFiles('#photo', photo));
  assert.deepEqual((await screen(page)).photos, ['2 photos attached'], 'the same photo again is a new upload');

  await page.$eval('#toast', (t) => {
    t.textContent = '';
  });
  await page.fill('#cf input[name="body"]', '  Splice redone at C-17  ');
  await afterAction(page, () => page.click('#cf button[type="submit"]'));
  assert.deepEqual((await screen(page)).notes.at(-1)[1], 'Splice redone at C-17');
  assert.equal(await page.$eval('#toast', (t) => t.textContent), '', 'a note shows in the list, not in a toast');

  await page.click('#resolve');
  await drawn(page, '.sheet textarea');
  assert.deepEqual(
    await page.$eval('.sheet', (f) => [
      f.querySelector('h2').textContent,
      f.querySelector('.field span').textContent,
      f.querySelector('textarea').name,
      f.querySelector('textarea').required,
      f.querySelector('textarea').placeholder,
      f.querySelector('[type="submit"]').textContent,
    ]),
    [
      'Mark as fixed',
      'What did you do?',
      'resolution',
      true,
      'e.g. Replaced patch cord at closure C-17, RX now −19 dBm',
      'Fixed',
    ],
  );
  await page.click('.sheet [type="submit"]');
  assert.ok(await page.$('.sheet textarea'), 'an empty resolution cannot be confirmed: the sheet stays open');
  await page.fill('.sheet textarea', 'Replaced patch cord at closure C-17');
  await page.click('.sheet [type="submit"]');
  await page.waitForFunction(() => location.hash === '#/jobs' && document.querySelector('.dark-head'));
  assert.deepEqual(await toastText(page), { text: 'Marked fixed.', cls: 'toast show' });
  assert.deepEqual(await page.$$eval('.card.list a.row', (as) => as.map((a) => a.getAttribute('href'))), [
    '#/ticket?id=t2',
  ]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('what shows for each status, right, contact and place', async () => {
  const none = { subscriber: null, callPhone: null, contactPhone: null, contactAddress: null };
  const cases = [
    [
      'an acknowledged ticket for a lead: arrival, photo, fixed and assign',
      LEAD,
      '#/ticket?id=k1',
      {
        t: { status: 'ACKNOWLEDGED' },
        want: {
          title: 'T-5',
          back: '#/tickets',
          customer: ['#/customer?id=s%201', 'Felix Barasa', 'SF1001 · Home 10 Mbps · online', true],
          actions: [
            "button#here.btn.ghost:I've arrived",
            'button#photo-l.btn.ghost:Photo',
            'button#resolve.btn:Mark fixed',
            'button#assign.btn.ghost:Assign technician',
          ],
        },
      },
    ],
    [
      'a resolved ticket: notes and the note form only',
      LEAD,
      '#/ticket?id=k1',
      {
        t: { status: 'RESOLVED', comments: [] },
        want: { actions: [], form: true, empty: 'No notes yet.' },
      },
    ],
    [
      'a closed ticket: the same',
      LEAD,
      '#/ticket?id=k1',
      { t: { status: 'CLOSED' }, want: { actions: [], form: true } },
    ],
    [
      'an in-progress ticket counts as open',
      TECH,
      '#/ticket?id=k1',
      {
        t: { status: 'IN_PROGRESS' },
        want: {
          back: '#/jobs',
          actions: [
            "button#here.btn.ghost:I've arrived",
            'button#photo-l.btn.ghost:Photo',
            'button#resolve.btn:Mark fixed',
          ],
        },
      },
    ],
    [
      'assign right without edit: Assign only, no note form',
      ['HELPDESK:TICKETS:VIEW', ASSIGN],
      '#/ticket?id=k1',
      {
        t: {},
        want: { actions: ['button#assign.btn.ghost:Assign technician'], form: false, back: '#/jobs' },
      },
    ],
    [
      'view only: nothing to do',
      ['HELPDESK:TICKETS:VIEW', VIEW_ALL],
      '#/ticket?id=k1',
      {
        t: {},
        want: { actions: [], form: false, back: '#/tickets' },
      },
    ],
    [
      'opened from a customer: Back returns there',
      LEAD,
      `#/ticket?from=${encodeURIComponent('#/customer?id=s-1')}&id=k1`,
      {
        t: {},
        want: { back: '#/customer?id=s-1' },
      },
    ],
    [
      'a phone but no customer: only the phone row; the contact address below it',
      LEAD,
      '#/ticket?id=k1',
      {
        t: { ...none, contactPhone: '0711 222-333', contactAddress: 'Kasarani' },
        want: {
          customer: null,
          phone: ['0711 222-333', 'Kasarani', ['Call', 'tel:0711 222-333'], ['WhatsApp', 'https://wa.me/254711222333']],
        },
      },
    ],
    [
      "the customer's phone when the ticket has none; offline customer with missing fields",
      LEAD,
      '#/ticket?id=k1',
      {
        t: {
          callPhone: '',
          subscriber: { id: 'a/b', name: 'Joy', online: 'yes', phone: '+254 700 1', address: '' },
          contactAddress: '',
        },
        want: {
          customer: ['#/customer?id=a%2Fb', 'Joy', ' ·  · offline', true],
          phone: ['+254 700 1', '', ['Call', 'tel:+254 700 1'], ['WhatsApp', 'https://wa.me/2547001']],
        },
      },
    ],
    [
      'neither customer nor phone: no contact card; no place: no Directions',
      LEAD,
      '#/ticket?id=k1',
      {
        t: { ...none, latitude: null, longitude: null },
        want: { customer: null, phone: null, directions: [] },
      },
    ],
    [
      'latitude 0 counts as missing: the address search',
      LEAD,
      '#/ticket?id=k1',
      {
        t: { latitude: 0 },
        want: { directions: [['Directions', 'https://www.google.com/maps/search/?api=1&query=Mirema%20Drive', true]] },
      },
    ],
    [
      'no number: titled Job; photos, description and assignee',
      LEAD,
      '#/ticket?id=k1',
      {
        t: {
          ticketNumber: null,
          description: '',
          assignedToName: null,
          attachments: [{ id: 1 }, { id: 2 }],
          slaDueAt: null,
        },
        want: { title: 'Job', top: ' · Connectivity', description: null, photos: ['2 photos attached'], due: null },
      },
    ],
    ['one photo', LEAD, '#/ticket?id=k1', { t: { attachments: [{ id: 1 }] }, want: { photos: ['1 photo attached'] } }],
  ];
  for (const [what, perms, hash, { t, want }] of cases) {
    const { context, page, errors } = await openTicket({ t: ticketOf(t), perms, hash });
    const s = await screen(page);
    const got = Object.fromEntries(Object.keys(want).map((k) => [k, k === 'form' ? s.form !== null : s[k]]));
    assert.deepEqual(got, want, what);
    if (want.description === null) assert.match(s.status, /^New · not assigned · opened /, what);
    assert.deepEqual(errors, [], what);
    await context.close();
  }
});

test('contact and map buttons open outside the app; the sheets and screen pass the accessibility check', async () => {
  const { context, page } = await openTicket({
    t: ticketOf({
      comments: [{ authorName: 'Ann', createdAt: timeText(Date.now()), isInternal: false, body: 'Two\nlines' }],
    }),
  });
  await drawn(page, 'main .headline');
  await page.click('[aria-label="Call"]');
  await page.click('[aria-label="WhatsApp"]');
  await page.click('main > button[data-url]');
  assert.deepEqual(await page.evaluate(() => window.__opened), [
    'tel:0712 345 678',
    'https://wa.me/254712345678',
    'https://www.google.com/maps/dir/?api=1&destination=-1.2195,36.8868',
  ]);
  const [note] = (await screen(page)).notes;
  assert.match(note[0], /^Ann · \d\d:\d\d$/, 'a note not marked internal says nothing of it');
  assert.equal(note[1], 'Two\nlines');
  assert.equal(
    await page.$eval('.comment', (c) => {
      const lines = document.createRange();
      lines.selectNodeContents(c.lastChild);
      return new Set([...lines.getClientRects()].map((r) => Math.round(r.top))).size;
    }),
    2,
    'a note keeps its line breaks',
  );
  await page.click('#assign');
  await drawn(page, '.sheet select');
  await page.keyboard.press('Escape');
  await page.click('#resolve');
  await drawn(page, '.sheet textarea');
  await page.keyboard.press('Escape');
  // The photo control is a button that opens its hidden file input, from the keyboard too.
  // What the key must do is click the file input; the chooser that click opens is the
  // browser's own, so it is held back here rather than waited for.
  await page.$eval('#photo', (input) => {
    window.__photoClicks = 0;
    input.addEventListener('click', (e) => {
      window.__photoClicks++;
      e.preventDefault();
    });
  });
  assert.equal(await page.getByRole('button', { name: 'Photo', exact: true }).count(), 1);
  await page.focus('#photo-l');
  await page.keyboard.press('Enter');
  await page.keyboard.press(' ');
  await page.keyboard.press('a');
  assert.equal(
    await page.evaluate(() => window.__photoClicks),
    2,
    'Enter and Space open the chooser, other keys do not',
  );
  await context.close();
});

test('a 401 while the technicians are fetched signs the person out', async () => {
  const { context, page } = await openTicket({
    over: {
      'GET /api/subscribers/technicians': () => ({ status: 401, body: { success: false, message: 'Unauthorized' } }),
    },
  });
  await page.click('#assign');
  await page.waitForSelector('#lf');
  assert.deepEqual(await toastText(page), { text: 'Please sign in again.', cls: 'toast show' });
  assert.equal(await page.evaluate(() => localStorage.getItem('nvt.session')), null);
  await context.close();
});

test('each action sends what it should, on this ticket', async () => {
  const techs = [
    { id: 7, name: 'Ann Tech' },
    { id: 8, name: 'Ben Fundi' },
  ];
  const { context, page, calls, errors } = await openTicket({
    t: ticketOf({ assignedToId: '8' }),
    over: { 'GET /api/subscribers/technicians': () => envelope(techs) },
    init: () => {
      navigator.geolocation.getCurrentPosition = (ok) =>
        ok({ coords: { latitude: -1.5, longitude: 36.75, accuracy: 4.5 } });
    },
  });
  await afterAction(page, () => page.click('#ack'));
  await afterAction(page, () => page.click('#here'));

  await page.click('#assign');
  await page.waitForSelector('.sheet select');
  assert.deepEqual(
    await page.$eval('.sheet', (f) => [
      f.querySelector('h2').textContent,
      f.querySelector('.field span').textContent,
      f.querySelector('select').name,
      [...f.querySelectorAll('option')].map((o) => [o.value, o.textContent]),
      f.querySelector('select').value,
      f.querySelector('[type="submit"]').textContent,
    ]),
    [
      'Assign to',
      'Technician',
      'u',
      [
        ['7', 'Ann Tech'],
        ['8', 'Ben Fundi'],
      ],
      '8',
      'Assign',
    ],
    'a numeric id matches its text',
  );
  await afterAction(page, () => page.click('.sheet [type="submit"]'));
  assert.deepEqual(await toastText(page), { text: 'Assigned.', cls: 'toast show' });
  await page.click('#assign');
  await page.selectOption('.sheet select', '7');
  await afterAction(page, () => page.click('.sheet [type="submit"]'));

  await page.fill('#cf input[name="body"]', 'Customer away until 3');
  await afterAction(page, () => page.click('#cf button'));

  await page.click('#resolve');
  await page.fill('.sheet textarea', '  Swapped the patch cord  ');
  await page.click('.sheet [type="submit"]');
  await page.waitForFunction(() => location.hash === '#/tickets');
  assert.deepEqual(await toastText(page), { text: 'Marked fixed.', cls: 'toast show' });

  assert.deepEqual(actionCalls(calls), [
    ['PATCH', '/api/tickets/k1/status', { status: 'ACKNOWLEDGED' }],
    [
      'POST',
      '/api/technicians/location-ping',
      { latitude: -1.5, longitude: 36.75, accuracy: 4.5, deviceInfo: 'Rodorav Avav app' },
    ],
    ['POST', '/api/tickets/k1/comments', { body: 'Technician on site (±5 m).', isInternal: true }],
    ['PATCH', '/api/tickets/k1/assign', { userId: 8 }],
    ['PATCH', '/api/tickets/k1/assign', { userId: 7 }],
    ['POST', '/api/tickets/k1/comments', { body: 'Customer away until 3', isInternal: true }],
    ['PATCH', '/api/tickets/k1/status', { status: 'RESOLVED', resolution: 'Swapped the patch cord' }],
  ]);
  // Every action but the last renders the ticket again; Mark fixed goes to the queue instead.
  const fetched = calls.filter((c) => c.method === 'GET' && c.path === '/api/tickets/k1').length;
  assert.equal(fetched, 6);
  assert.equal(calls.filter((c) => c.path === '/api/subscribers/technicians').length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a photo goes up shrunk to 1600 px as one JPEG named after the ticket; a failed upload can be tried again', async () => {
  for (const [what, t, name] of [
    ['numbered', {}, /^job-T-5-(\d+)\.jpg$/],
    ['no number', { ticketNumber: '' }, /^job-k1-(\d+)\.jpg$/],
  ]) {
    const { context, page, errors } = await openTicket({ t: ticketOf(t) });
    let fail = true;
    const uploads = await catchUploads(page, () =>
      fail ? { status: 500, body: { success: false, message: 'Storage is full.' } } : envelope({ id: 'f1' }),
    );
    const photo = await picture(page, 2400, 1800);

    const started = Date.now();
    await page.setInputFiles('#photo', photo);
    await page.waitForFunction(() => document.querySelector('#toast.show'));
    assert.deepEqual(await toastText(page), { text: 'Storage is full.', cls: 'toast show bad' }, what);
    assert.deepEqual(
      await page.$eval('#photo-l', (b) => [
        b.textContent,
        b.disabled,
        b.nextElementSibling.id,
        b.nextElementSibling.value,
      ]),
      ['Photo', false, 'photo', ''],
      'the control is back, empty',
    );

    fail = false;
    await afterAction(page, () => page.setInputFiles('#photo', photo));
    assert.deepEqual(await toastText(page), { text: 'Photo added.', cls: 'toast show' }, what);
    assert.equal(uploads.length, 2, 'the same photo chosen again is sent again');
    for (const u of uploads) {
      assert.equal(u.path, '/api/tickets/k1/attachments');
      assert.equal(u.parts.length, 1, 'one part');
      const [part] = u.parts;
      const m = /^Content-Disposition: form-data; name="file"; filename="([^"]+)"\r\nContent-Type: image\/jpeg$/.exec(
        part.headers,
      );
      assert.ok(m, part.headers);
      const ms = Number(name.exec(m[1])?.[1]);
      assert.ok(ms >= started && ms <= Date.now(), `${what}: ${m[1]}`);
      assert.deepEqual([part.bytes[0], part.bytes[1]], [0xff, 0xd8], 'JPEG bytes');
      assert.deepEqual(jpegSize(part.bytes), [1600, 1200]);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('failures and refusals leave the ticket alone', async () => {
  const down = (message) => () => ({ status: 500, body: { success: false, message } });
  const cases = [
    [
      'no position: only the toast',
      {
        init: () => {
          navigator.geolocation.getCurrentPosition = (ok, fail) => fail({ code: 1, message: 'denied' });
        },
        act: (page) => page.click('#here'),
        control: '#here',
        text: "I've arrived",
        toast: "Couldn't get your location. Check location is on for the app.",
      },
    ],
    [
      'the ping fails: no note',
      {
        init: () => {
          navigator.geolocation.getCurrentPosition = (ok) => ok({ coords: { latitude: 1, longitude: 2, accuracy: 3 } });
        },
        over: { 'POST /api/technicians/location-ping': down('Ping refused.') },
        act: (page) => page.click('#here'),
        control: '#here',
        text: "I've arrived",
        toast: 'Ping refused.',
        sent: [
          [
            'POST',
            '/api/technicians/location-ping',
            { latitude: 1, longitude: 2, accuracy: 3, deviceInfo: 'Rodorav Avav app' },
          ],
        ],
      },
    ],
    [
      'Start job fails',
      {
        t: { status: 'NEW' },
        over: { 'PATCH /api/tickets/k1/status': down('Ticket is locked.') },
        act: (page) => page.click('#ack'),
        control: '#ack',
        text: 'Start job',
        toast: 'Ticket is locked.',
        sent: [['PATCH', '/api/tickets/k1/status', { status: 'ACKNOWLEDGED' }]],
      },
    ],
    [
      'the technician list fails: no sheet',
      {
        over: { 'GET /api/subscribers/technicians': down('Down.') },
        act: (page) => page.click('#assign'),
        control: '#assign',
        text: 'Assign technician',
        toast: 'No technicians found.',
      },
    ],
    [
      'no technicians: no sheet',
      {
        over: { 'GET /api/subscribers/technicians': () => envelope([]) },
        act: (page) => page.click('#assign'),
        control: '#assign',
        text: 'Assign technician',
        toast: 'No technicians found.',
      },
    ],
    [
      'the note is refused',
      {
        act: async (page) => {
          await page.fill('#cf input', 'On my way');
          await page.click('#cf button');
        },
        over: { 'POST /api/tickets/k1/comments': down('Notes are closed.') },
        control: '#cf button',
        text: 'Add',
        toast: 'Notes are closed.',
        sent: [['POST', '/api/tickets/k1/comments', { body: 'On my way', isInternal: true }]],
      },
    ],
  ];
  for (const [what, c] of cases) {
    const { context, page, calls, errors } = await openTicket({
      t: ticketOf({ status: 'ACKNOWLEDGED', ...c.t }),
      over: c.over,
      init: c.init,
    });
    const fetches = calls.filter((x) => x.path === '/api/tickets/k1').length;
    await c.act(page);
    await page.waitForFunction(() => document.querySelector('#toast.show.bad'));
    assert.equal((await toastText(page)).text, c.toast, what);
    await page.waitForFunction((sel) => !document.querySelector(sel).disabled, c.control);
    assert.equal(await page.$eval(c.control, (b) => b.textContent), c.text, what);
    assert.equal(await page.$('.sheet'), null, what);
    assert.deepEqual(actionCalls(calls), c.sent ?? [], what);
    assert.equal(calls.filter((x) => x.path === '/api/tickets/k1').length, fetches, `${what}: not drawn again`);
    assert.deepEqual(errors, [], what);
    await context.close();
  }
});

test('the Mark fixed and Assign sheets can be left without a change', async () => {
  const { context, page, calls } = await openTicket({
    t: ticketOf({ assignedToId: 'u-gone' }),
    over: {
      'GET /api/subscribers/technicians': () =>
        envelope([
          { id: 'u-1', name: 'Ann' },
          { id: 'u-2', name: 'Ben' },
        ]),
    },
  });
  const leave = [
    ['Cancel', (page) => page.click('.sheet [data-r="0"]')],
    ['the backdrop', (page) => page.mouse.click(10, 10)],
    ['Escape', (page) => page.keyboard.press('Escape')],
  ];
  for (const [how, act] of leave) {
    await page.click('#resolve');
    // Spaces alone are no answer: the sheet stays open.
    await page.fill('.sheet textarea', '   ');
    await page.click('.sheet [type="submit"]');
    await page.waitForTimeout(100);
    assert.ok(await page.$('.sheet'), how);
    await page.fill('.sheet textarea', 'Done');
    await act(page);
    await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
    await page.click('#assign');
    await page.waitForSelector('.sheet select');
    assert.equal(
      await page.$eval('.sheet select', (s) => s.value),
      'u-1',
      'an assignee not in the list: the first is chosen',
    );
    await act(page);
    await page.waitForSelector('.sheet-backdrop', { state: 'detached' });
    assert.deepEqual(actionCalls(calls), [], how);
    assert.equal(await page.$eval('#resolve', (b) => [b.disabled, b.textContent].join()), 'false,Mark fixed', how);
  }
  await context.close();
});

test('Mark fixed on a ticket opened from a customer returns to that customer', async () => {
  const from = '#/customer?id=s-1001';
  const { context, page } = await openTicket({ hash: `#/ticket?from=${encodeURIComponent(from)}&id=k1`, perms: TECH });
  await page.click('#resolve');
  await page.fill('.sheet textarea', 'Fixed at the pole');
  await page.click('.sheet [type="submit"]');
  await page.waitForFunction((f) => location.hash === f, from);
  assert.deepEqual(await toastText(page), { text: 'Marked fixed.', cls: 'toast show' });
  await context.close();
});

test('a failed fetch shows the error screen with Try again', async () => {
  let fail = true;
  const { context, page } = await openApp(session, {
    hash: '#/ticket?id=k1',
    storage: { 'nvt.session': acmeSession({ perms: LEAD }) },
    service: ticketService(ticketOf(), LEAD, {
      'GET /api/tickets/k1': (call) =>
        fail
          ? { status: 404, body: { success: false, message: 'No such ticket.' } }
          : ticketService(ticketOf(), LEAD)(call),
    }),
  });
  await drawn(page, '#retry');
  assert.equal(await page.$eval('main p', (p) => p.textContent), 'No such ticket.');
  fail = false;
  await page.click('#retry');
  await page.waitForSelector('main .headline');
  assert.equal(await page.$eval('.bar h1', (h) => h.textContent), 'T-5');
  await context.close();
});

test('hostile service data in every field shows as text and nothing of it runs', async () => {
  const js = "javascript:window.__pwned='href'";
  const t = {
    id: 'k1',
    ticketNumber: evil('number'),
    subject: evil('subject'),
    description: evil('description'),
    status: evil('status'),
    priority: `x" onmouseover="window.__pwned='prio'" class="y`,
    category: evil('category'),
    assignedToId: evil('assignee-id'),
    assignedToName: evil('assignee'),
    createdAt: evil('created'),
    slaDueAt: evil('due'),
    overdue: evil('overdue'),
    latitude: evil('lat'),
    longitude: js,
    contactAddress: evil('address'),
    callPhone: `0712" onclick="window.__pwned='phone'`,
    contactPhone: js,
    subscriber: {
      id: `${js}"><b>`,
      name: evil('name'),
      accountNumber: evil('account'),
      planName: evil('plan'),
      online: evil('online'),
      phone: js,
      address: evil('sub-address'),
    },
    comments: [{ authorName: evil('author'), createdAt: js, isInternal: evil('internal'), body: evil('body') }],
    attachments: [evil('attachment')],
  };
  const techs = [{ id: `1"><img src=x onerror="window.__pwned='tech-id'">`, name: evil('tech') }];
  const { context, page, errors } = await openTicket({
    t,
    over: { 'GET /api/subscribers/technicians': () => envelope(techs) },
  });
  await page.hover('.kv-line');
  await page.click('#assign');
  await page.waitForSelector('.sheet select');
  await page.waitForTimeout(200);
  await nothingRan(page);
  assert.deepEqual(errors, []);
  const found = {
    ...(await markupOf(page, '#app, .sheet-backdrop')),
    ...(await page.evaluate(() => ({
      option: [...document.querySelectorAll('.sheet option')].map((o) => [o.value, o.textContent]),
    }))),
  };
  assert.deepEqual(
    found.tags,
    [
      'a',
      'b',
      'button',
      'div',
      'form',
      'h1',
      'h2',
      'header',
      'input',
      'label',
      'main',
      'option',
      'p',
      'path',
      'circle',
      'select',
      'small',
      'span',
      'svg',
    ].sort(),
  );
  assert.deepEqual(found.handlers, []);
  assert.deepEqual(found.option, [[techs[0].id, techs[0].name]]);
  await page.keyboard.press('Escape');
  const s = await screen(page);
  assert.equal(s.title, t.ticketNumber);
  assert.equal(s.subject, t.subject);
  assert.equal(s.description, t.description);
  assert.equal(
    s.top,
    `${t.ticketNumber} · ${t.category
      .toLowerCase()
      .replaceAll('_', ' ')
      .replace(/^./, (c) => c.toUpperCase())}`,
  );
  assert.deepEqual(s.customer, [
    `#/customer?id=${encodeURIComponent(t.subscriber.id)}`,
    t.subscriber.name,
    `${t.subscriber.accountNumber} · ${t.subscriber.planName} · offline`,
    true,
  ]);
  assert.deepEqual(s.phone, [
    t.callPhone,
    t.subscriber.address,
    ['Call', 'tel:' + t.callPhone],
    ['WhatsApp', 'https://wa.me/254712'],
  ]);
  assert.deepEqual(s.directions, [
    ['Directions', `https://www.google.com/maps/search/?api=1&query=${encodeURIComponent(t.subscriber.address)}`, true],
  ]);
  assert.deepEqual(s.notes, [[`${t.comments[0].authorName} · `, t.comments[0].body]]);
  assert.deepEqual(s.photos, ['1 photo attached']);
  // A Call button with a hostile number hands the desktop a tel: link and nothing else.
  await page.click('[aria-label="Call"]');
  assert.deepEqual(await page.evaluate(() => window.__opened), ['tel:' + t.callPhone]);
  await context.close();
});

test('a toast never covers the note being typed: over the field it shows at the top, elsewhere at the bottom', async () => {
  const { context, page, errors } = await openTicket({
    over: {
      'POST /api/tickets/k1/comments': () => ({ status: 422, body: { success: false, message: 'Notes are closed.' } }),
    },
  });
  // The window sized so that the note field sits where a toast shows.
  const fieldTop = await page.$eval('#cf input', (i) => i.getBoundingClientRect().top + scrollY);
  await page.setViewportSize({ width: 420, height: Math.round(fieldTop + 140) });
  await page.evaluate(() => scrollTo(0, 0));
  await page.fill('#cf input', 'Gate locked');
  await page.press('#cf input', 'Enter');
  await page.waitForFunction(() => document.querySelector('#toast.show')?.textContent === 'Notes are closed.');
  const placed = await page.evaluate(() => {
    const t = document.getElementById('toast').getBoundingClientRect();
    const input = document.querySelector('#cf input');
    const f = input.getBoundingClientRect();
    return {
      typing: document.activeElement === input,
      overlap: f.bottom > t.top && f.top < t.bottom,
      top: t.top < innerHeight / 2,
    };
  });
  assert.deepEqual(placed, { typing: true, overlap: false, top: true });

  // Nobody typing: the toast keeps its place at the bottom.
  await page.evaluate(() => document.activeElement.blur());
  await page.evaluate(async () => (await import('/lib/ui.js')).toast('Saved.'));
  await page.waitForTimeout(300);
  assert.equal(
    await page.evaluate(() => document.getElementById('toast').getBoundingClientRect().top > innerHeight / 2),
    true,
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test('"I\'ve arrived" says when arrival was recorded and asks before recording a second', async () => {
  const recorded = timeText(Date.now() - HOUR);
  const arrival = {
    id: 'c1',
    body: 'Technician on site (±8 m).',
    authorName: 'Ann Tech',
    isInternal: true,
    createdAt: recorded,
  };
  const pings = (calls) => calls.filter((c) => c.path === '/api/technicians/location-ping').length;
  const init = () => {
    navigator.geolocation.getCurrentPosition = (ok) =>
      ok({ coords: { latitude: -1.5, longitude: 36.75, accuracy: 4.5 } });
  };

  // Never recorded: nothing said, and the first tap records at once.
  const first = await openTicket({ t: ticketOf({ status: 'ACKNOWLEDGED' }), init });
  assert.equal(await first.page.$('#arrived'), null);
  await afterAction(first.page, () => first.page.click('#here'));
  assert.equal(pings(first.calls), 1);
  assert.match(await first.page.$eval('#arrived', (p) => p.textContent), /^Arrival recorded · \d\d:\d\d$/);
  assert.deepEqual(first.errors, []);
  await first.context.close();

  // Recorded an hour ago: said beside the button, which asks before a second.
  const { context, page, calls, errors } = await openTicket({
    t: ticketOf({ status: 'ACKNOWLEDGED', comments: [arrival] }),
    init,
  });
  const when = await page.evaluate(async (t) => (await import('/lib/format.js')).fmtTime(t), recorded);
  assert.equal(await page.$eval('#arrived', (p) => p.textContent), `Arrival recorded · ${when}`);
  assert.equal(await page.$eval('#here', (b) => b.getAttribute('aria-describedby')), 'arrived');
  await page.click('#here');
  await drawn(page, '.sheet');
  assert.deepEqual(
    await page.$eval('.sheet', (f) => [
      f.querySelector('h2').textContent,
      f.querySelector('p').textContent,
      f.querySelector('[type="submit"]').textContent,
    ]),
    ['Record arrival again?', `Your arrival was already recorded (${when}).`, 'Record again'],
  );
  await page.click('.sheet [data-r="0"]');
  await page.waitForSelector('.sheet', { state: 'detached' });
  await page.waitForTimeout(200);
  assert.equal(pings(calls), 0, 'cancelled: nothing recorded');

  await page.click('#here');
  await afterAction(page, () => page.click('.sheet [type="submit"]'));
  assert.equal(pings(calls), 1, 'confirmed: recorded once more');
  assert.deepEqual(errors, []);
  await context.close();
});
