// The desk from the keyboard: the find palette (what it searches, for whom, and which
// requests it makes), the shortcuts, the tabs by number, lists and sheets without the
// mouse, and the list beside its detail in a wide window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startSession, openApp, acmeService, acmeSession, envelope, tryDemo, drawn, tabIds } from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const DESK = ['HELPDESK:TICKETS:VIEW_ALL', 'HELPDESK:TICKETS:ASSIGN', 'BILLING:SUBSCRIBERS:VIEW'];

const QUEUE = [
  { id: 't1', ticketNumber: 'T-2291', subject: 'No internet since morning', status: 'OPEN', subscriberName: 'Amina' },
  { id: 't2', ticketNumber: 'T-2290', subject: 'New installation: Sunrise Apt B4', status: 'OPEN' },
  { id: 't3', ticketNumber: 'T-1001', subject: 'Slow speeds in the evening', status: 'CLOSED' },
];
const FOUND = [
  { id: 's9', fullName: 'Amina Otieno', phone: '0700111222', accountNumber: 'ACC-9', onlineStatus: 'ONLINE' },
];

/** A desk person's stand-in service: the queue, a customer search and the technician's day. */
function deskService(perms) {
  return acmeService({
    'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: perms } }),
    'GET /api/tickets': () => envelope({ content: QUEUE }),
    'GET /api/subscribers/search': () => envelope(FOUND),
    'GET /api/tickets/technician-dashboard': () =>
      envelope({ openJobs: 1, overdueJobs: 0, resolvedThisWeek: 0, jobs: [QUEUE[1]] }),
  });
}

const openDesk = (perms, hash) =>
  openApp(session, {
    hash,
    storage: { 'nvt.session': acmeSession({ perms }) },
    service: deskService(perms),
  });

const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    return a ? a.id || a.getAttribute('aria-label') || a.textContent.trim() : null;
  });

const options = (page) =>
  page.$$eval('#pal-list [role="option"]', (os) =>
    os.map((o) => [o.closest('[role="group"]').getAttribute('aria-label'), o.querySelector('b').textContent]),
  );

/** Waits until the palette's count line says its results for the whole text typed. */
const settled = (page) =>
  page.waitForFunction(() => {
    const s = document.querySelector('#pal-status');
    return s && /result|Nothing found/.test(s.textContent);
  });

const after0 = (calls, from) => calls.slice(from).map((c) => `${c.method} ${c.path}`);

test("Ctrl+K finds a customer by phone and a ticket by number with the screens' own requests", async () => {
  const { context, page, calls, errors } = await openDesk(DESK, '#/tickets');
  await page.waitForSelector('.filters');
  await page.focus('.filters button[data-f="overdue"]');
  const before = calls.length;

  await page.keyboard.press('Control+k');
  await drawn(page, '.palette');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pal-q');
  assert.equal(await page.$eval('.palette', (p) => p.getAttribute('role')), 'dialog');
  // Before anything is typed: the person's screens, and no request.
  assert.deepEqual(await options(page), [
    ['Screens', 'Tickets'],
    ['Screens', 'Customers'],
  ]);
  assert.deepEqual(after0(calls, before), []);

  // Escape gives focus back where it was.
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.palette'), null);
  assert.equal(await focused(page), 'Late');

  // "/" opens it too when no field has focus; typing waits for the pause before searching.
  await page.keyboard.press('/');
  await page.waitForSelector('.palette');
  await page.keyboard.type('0700', { delay: 40 });
  await page.waitForFunction(() => document.querySelector('#pal-list').textContent.includes('Amina Otieno'));
  await settled(page);
  assert.deepEqual(after0(calls, before), ['GET /api/tickets?size=50', 'GET /api/subscribers/search?query=0700']);
  assert.deepEqual(await options(page), [['Customers', 'Amina Otieno']]);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#/customer?id=s9');
  assert.equal(await page.$('.palette'), null);
  await page.waitForSelector('#app h1:focus');

  // A ticket by its number: the queue asked again once for this opening, the customers once the typing paused.
  await page.keyboard.press('Control+k');
  await page.waitForSelector('.palette');
  const again = calls.length;
  await page.keyboard.type('229', { delay: 40 });
  await page.waitForFunction(() => document.querySelector('#pal-list').textContent.includes('Amina Otieno'));
  await settled(page);
  assert.deepEqual(await options(page), [
    ['Tickets', 'T-2291 · No internet since morning'],
    ['Tickets', 'T-2290 · New installation: Sunrise Apt B4'],
    ['Customers', 'Amina Otieno'],
  ]);
  assert.deepEqual(after0(calls, again), ['GET /api/tickets?size=50', 'GET /api/subscribers/search?query=229']);
  // The arrows move the choice, round from the last to the first; Enter opens the chosen one.
  const chosen = () =>
    page.$eval('#pal-q', (i) => document.getElementById(i.getAttribute('aria-activedescendant')).textContent);
  assert.match(await chosen(), /T-2291/);
  await page.keyboard.press('ArrowUp');
  assert.match(await chosen(), /Amina/);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.match(await chosen(), /T-2290/);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#/ticket?id=t2');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the palette searches only what the person may see', async () => {
  const cases = [
    // A technician: their own jobs, customers, no company queue.
    {
      perms: ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT', 'BILLING:SUBSCRIBERS:VIEW'],
      hash: '#/jobs',
      asked: ['GET /api/tickets/technician-dashboard', 'GET /api/subscribers/search?query=new'],
      shown: [
        ['Tickets', 'T-2290 · New installation: Sunrise Apt B4'],
        ['Customers', 'Amina Otieno'],
      ],
    },
    // The queue without the customers tab: tickets only, never a customer search.
    {
      perms: ['HELPDESK:TICKETS:VIEW_ALL'],
      hash: '#/tickets',
      asked: ['GET /api/tickets?size=50'],
      shown: [['Tickets', 'T-2290 · New installation: Sunrise Apt B4']],
    },
  ];
  for (const c of cases) {
    const { context, page, calls } = await openDesk(c.perms, c.hash);
    await page.waitForSelector('main.content');
    const before = calls.length;
    await page.keyboard.press('Control+k');
    await page.waitForSelector('.palette');
    await page.keyboard.type('new', { delay: 40 });
    await settled(page);
    // Longer than the pause: a search that was going to be sent has been.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 700)));
    await settled(page);
    assert.deepEqual(after0(calls, before), c.asked, c.perms.join());
    assert.deepEqual(await options(page), c.shown, c.perms.join());
    await context.close();
  }
});

test('"/" and "?" are text in a field; "?" elsewhere lists the shortcuts; Alt+digits choose tabs', async () => {
  const { context, page } = await openApp(session);
  await tryDemo(page, 'support');
  await page.waitForSelector('nav.tabs');
  const tabs = await page.$$eval('nav.tabs a', (as) => as.map((a) => a.getAttribute('href')));
  assert.ok(tabs.length >= 2);
  for (const [i, href] of tabs.entries()) {
    await page.keyboard.press(`Alt+${i + 1}`);
    await page.waitForSelector(`nav.tabs a.on[href="${href}"]`);
    assert.equal(await page.$eval('nav.tabs a.on', (a) => a.getAttribute('href')), href);
  }
  // A digit past the last tab does nothing.
  await page.keyboard.press(`Alt+${tabs.length + 1}`);
  assert.equal(await page.evaluate(() => location.hash), tabs.at(-1));

  await page.keyboard.press(`Alt+${tabs.indexOf('#/customers') + 1}`);
  await page.waitForSelector('#sf input[name="q"]');
  await page.focus('#sf input[name="q"]');
  await page.keyboard.type('a/?');
  assert.equal(await page.$eval('#sf input[name="q"]', (i) => i.value), 'a/?');
  assert.equal(await page.$('.sheet-backdrop'), null);

  await page.focus('nav.tabs a.on');
  await page.keyboard.press('Shift+?');
  await drawn(page, '.keys-sheet');
  const rows = await page.$$eval('.keys-sheet dl > div', (ds) =>
    ds.map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').textContent]),
  );
  assert.deepEqual(
    rows.map(([k]) => k),
    ['Ctrl+K', '/', 'Alt+1 … Alt+5', 'Alt+Left', '↑ ↓', 'Ctrl+Enter', 'Escape', '?'],
  );
  assert.equal(await focused(page), 'Close');
  // Focus stays inside the dialog; Escape gives it back.
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'Close');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.keys-sheet'), null);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('href')), '#/customers');
  await context.close();
});

test('lists move with the arrows and open with Enter; sheets keep focus, confirm with Ctrl+Enter and give it back', async () => {
  const { context, page } = await openApp(session);
  // A live region is read out only for changes made after it exists: the toasts' one is
  // there, empty, before the first toast.
  await page.waitForSelector('#demo');
  assert.deepEqual(
    await page.evaluate(() => {
      const region = document.getElementById('toast');
      if (!region) return null;
      globalThis.__region = region;
      return [region.getAttribute('role'), region.textContent, region.parentElement.tagName];
    }),
    ['status', '', 'BODY'],
  );
  await tryDemo(page, 'support');
  await page.waitForSelector('nav.tabs');
  await page.keyboard.press(`Alt+${(await tabIds(page)).indexOf('tickets') + 1}`);
  await page.waitForFunction(() => location.hash === '#/tickets');
  await page.waitForSelector('.filters + .card.list > a.row');
  const rows = await page.$$eval('.card.list > a.row', (as) => as.map((a) => a.getAttribute('href')));
  assert.ok(rows.length >= 3, 'the demo queue has rows');
  const at = () => page.evaluate(() => document.activeElement.getAttribute('href'));
  await page.focus('.card.list > a.row');
  await page.keyboard.press('ArrowDown');
  assert.equal(await at(), rows[1]);
  await page.keyboard.press('End');
  assert.equal(await at(), rows.at(-1));
  await page.keyboard.press('ArrowDown');
  assert.equal(await at(), rows.at(-1), 'the last row stays');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowUp');
  assert.equal(await at(), rows[0], 'the first row stays');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction((h) => location.hash === h, rows[1]);
  await page.waitForSelector('#assign');

  await page.focus('#assign');
  await page.keyboard.press('Enter');
  await drawn(page, '.sheet select[name="u"]');
  // Tab and Shift+Tab go round inside the sheet.
  const inSheet = () => page.evaluate(() => !!document.activeElement.closest('.sheet'));
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Tab');
    assert.ok(await inSheet(), `Tab ${i + 1}`);
  }
  for (let i = 0; i < 5; i++) {
    await page.keyboard.press('Shift+Tab');
    assert.ok(await inSheet(), `Shift+Tab ${i + 1}`);
  }
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.sheet'), null);
  assert.equal(await focused(page), 'assign');

  await page.keyboard.press('Enter');
  await page.waitForSelector('.sheet select[name="u"]');
  await page.focus('.sheet select[name="u"]');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(
    () => !document.querySelector('.sheet') && /Assigned|assigned/.test(document.querySelector('#toast')?.textContent),
  );
  // The toast is that live region, so a screen reader hears it.
  assert.equal(await page.$eval('#toast', (t) => t === globalThis.__region && t.getAttribute('role')), 'status');
  await context.close();
});

test('a wide window keeps the list beside the ticket; the route names the ticket alone', async () => {
  const { context, page } = await openApp(session);
  await page.setViewportSize({ width: 1280, height: 800 });
  await tryDemo(page, 'support');
  await page.waitForSelector('nav.tabs');
  await page.keyboard.press(`Alt+${(await tabIds(page)).indexOf('tickets') + 1}`);
  await page.waitForFunction(() => location.hash === '#/tickets');
  await page.waitForSelector('.filters + .card.list > a.row');
  const href = await page.$eval('.card.list > a.row:nth-child(2)', (a) => a.getAttribute('href'));
  await page.focus('.card.list > a.row:nth-child(2)');
  await page.keyboard.press('Enter');
  await page.waitForFunction((h) => location.hash === h, href);
  await drawn(page, '#side .card.list');
  const layout = await page.evaluate(() => {
    const side = document.getElementById('side').getBoundingClientRect();
    const main = document.querySelector('#app main').getBoundingClientRect();
    return {
      label: document.getElementById('side').getAttribute('aria-label'),
      current: document.querySelector('#side a.row[aria-current="true"]').getAttribute('href'),
      title: document.querySelector('#app .bar h1').textContent,
      focused: document.activeElement === document.querySelector('#app h1'),
      besides: side.right <= main.left && side.width >= 300 && main.width >= 400,
    };
  });
  assert.deepEqual(layout, { label: 'Tickets', current: href, title: layout.title, focused: true, besides: true });

  // Another row of the side list opens beside the same list.
  const other = await page.$eval('#side .card.list > a.row:nth-child(1)', (a) => a.getAttribute('href'));
  await page.focus('#side .card.list > a.row:nth-child(2)');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await page.waitForFunction((h) => location.hash === h, other);
  await page.waitForFunction(
    (h) => document.querySelector('#side a.row[aria-current="true"]')?.getAttribute('href') === h,
    other,
  );

  // A narrow window takes the side list away; a reload draws the ticket alone.
  await page.setViewportSize({ width: 420, height: 800 });
  assert.equal(await page.$('#side'), null);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.reload();
  await page.waitForSelector('#app .bar h1');
  assert.equal(await page.$('#side'), null);
  assert.equal(await page.evaluate(() => location.hash), other);

  // Back leads to the queue, drawn whole again.
  await page.click('.bar a[aria-label="Back"]');
  await page.waitForFunction(() => location.hash === '#/tickets');
  await page.waitForSelector('#app .card.list');
  assert.equal(await page.$('#side'), null);

  // A customer beside the search: the search box there still searches, and its rows open beside it.
  await page.evaluate(() => {
    location.hash = '#/customers';
  });
  await page.waitForSelector('#sf input[name="q"]:focus');
  await page.keyboard.type('wa');
  await page.waitForSelector('#res .card.list a.row');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash.startsWith('#/customer?id='));
  await page.waitForSelector('#side #sf');
  assert.equal(await page.$eval('#side', (s) => s.getAttribute('aria-label')), 'Customers');
  await page.fill('#side #sf input[name="q"]', 'kibet');
  await page.waitForFunction(() => document.querySelector('#side #res').textContent.includes('Dennis Kibet'));
  await page.focus('#side #res a.row');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#/customer?id=s-1003');
  await page.waitForFunction(() => document.querySelector('#app .bar h1')?.textContent.includes('Dennis'));
  assert.equal(
    await page.$eval('#side a.row[aria-current="true"]', (a) => a.getAttribute('href')),
    '#/customer?id=s-1003',
  );
  await context.close();
});

test('widening the window on a detail brings its list beside it at once, and narrowing takes it away, the detail untouched', async () => {
  const cases = [
    {
      tab: 'tickets',
      open: async (page) => {
        await page.waitForSelector('.filters + .card.list > a.row');
        await page.focus('.card.list > a.row:nth-child(2)');
        await page.keyboard.press('Enter');
        await page.waitForSelector('#cf input[name="body"]');
      },
      // A note half typed, the focus in it.
      typed: ['#cf input[name="body"]', 'Router swapped, wai'],
      side: 'Tickets',
    },
    {
      tab: 'customers',
      open: async (page) => {
        await page.waitForSelector('#sf input[name="q"]:focus');
        await page.keyboard.type('wa');
        await page.waitForSelector('#res .card.list a.row');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => location.hash.startsWith('#/customer?id='));
        await page.waitForSelector('#app .bar h1:focus');
      },
      typed: null,
      side: 'Customers',
      // The list comes back as it was left: its search text and results.
      kept: ['#side #sf input[name="q"]', 'wa'],
    },
  ];
  for (const c of cases) {
    const { context, page, errors } = await openApp(session);
    await page.setViewportSize({ width: 420, height: 800 });
    await tryDemo(page, 'support');
    await page.waitForSelector('nav.tabs');
    await page.keyboard.press(`Alt+${(await tabIds(page)).indexOf(c.tab) + 1}`);
    await page.waitForFunction((h) => location.hash === h, `#/${c.tab}`);
    await c.open(page);
    const hash = await page.evaluate(() => location.hash);
    assert.equal(await page.$('#side'), null, `${c.tab}: narrow, the detail alone`);
    if (c.typed) {
      await page.focus(c.typed[0]);
      await page.keyboard.type(c.typed[1]);
    }
    // The detail on screen now is the one that must stay, not one drawn again.
    await page.evaluate(() => {
      document.querySelector('#app main').dataset.mark = 'kept';
    });
    const detail = () =>
      page.evaluate((field) => {
        const a = document.activeElement;
        return {
          hash: location.hash,
          same: document.querySelector('#app main')?.dataset.mark === 'kept',
          focus: a.id || a.name || a.tagName,
          typed: field ? document.querySelector(field).value : null,
        };
      }, c.typed && c.typed[0]);
    const before = await detail();
    assert.deepEqual(before, {
      hash,
      same: true,
      focus: c.typed ? 'body' : 'H1',
      typed: c.typed && c.typed[1],
    });

    for (const width of [1280, 420, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      if (width > 960) {
        await page.waitForSelector('#side .card.list a.row');
        const pane = await page.evaluate(() => {
          const side = document.getElementById('side');
          const main = document.querySelector('#app main').getBoundingClientRect();
          return {
            label: side.getAttribute('aria-label'),
            current: side.querySelector('a.row[aria-current="true"]')?.getAttribute('href'),
            besides: side.getBoundingClientRect().right <= main.left,
          };
        });
        assert.deepEqual(pane, { label: c.side, current: hash, besides: true }, `${c.tab} at ${width}`);
        if (c.kept) assert.equal(await page.$eval(c.kept[0], (i) => i.value), c.kept[1], c.tab);
      } else {
        await page.waitForFunction(() => !document.getElementById('side'));
        assert.equal(await page.evaluate(() => document.body.classList.contains('split')), false, c.tab);
      }
      assert.deepEqual(await detail(), before, `${c.tab} at ${width}: the detail as it was`);
    }
    // Narrowed while the focus is in the list, the focus goes to the detail's heading, not nowhere.
    await page.focus('#side a.row');
    await page.setViewportSize({ width: 420, height: 800 });
    await page.waitForFunction(() => !document.getElementById('side'));
    assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#app h1')), true);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('layouts hold from 180 to 1920 CSS pixels (360 to 1920 at up to 200 %)', async () => {
  const { context, page } = await openApp(session);
  await tryDemo(page, 'support');
  await page.waitForSelector('nav.tabs');
  const overflow = () =>
    page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  for (const hash of ['#/tickets', '#/customers']) {
    await page.evaluate((h) => {
      location.hash = h;
    }, hash);
    await page.waitForSelector('#app main.content');
    for (const width of [180, 360, 959, 960, 1280, 1920]) {
      await page.setViewportSize({ width, height: 800 });
      assert.equal(await overflow(), 0, `${hash} at ${width}`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => {
    location.hash = '#/tickets';
  });
  await page.waitForSelector('.card.list > a.row');
  await page.click('.card.list > a.row');
  await page.waitForSelector('#side .card.list');
  for (const width of [960, 1280, 1920]) {
    await page.setViewportSize({ width, height: 800 });
    assert.equal(await overflow(), 0, `ticket beside its list at ${width}`);
  }
  await context.close();
});

/** Presses Tab until the control `selector` has focus; fails if it never gets there. */
async function tabTo(page, selector) {
  for (let i = 0; i < 60; i++) {
    if (await page.evaluate((s) => document.activeElement.matches(s), selector)) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${selector}`);
}

test('without the mouse a support agent finds a customer by phone, prompts a payment, opens a ticket by number and assigns it', async () => {
  const { context, page, errors } = await openApp(session, { hash: '#/login' });
  await page.waitForSelector('#demo');
  await tabTo(page, '#demo');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.sheet select[name="role"]:focus');
  await page.keyboard.type('Support');
  assert.equal(await page.$eval('.sheet select[name="role"]', (s) => s.value), 'support');
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector('nav.tabs');

  // The customer, by phone.
  await page.keyboard.press('Control+k');
  await page.waitForSelector('#pal-q:focus');
  await page.keyboard.type('0712345789');
  await page.waitForFunction(() => document.querySelector('#pal-list').textContent.includes('Joy Wairimu'));
  await page.keyboard.press('Enter');
  await page.waitForSelector('#stk');
  assert.equal(await page.evaluate(() => location.hash), '#/customer?id=s-1002');

  // The payment prompt: the amount typed, the phone as the customer's, confirmed from the field.
  await tabTo(page, '#stk');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.sheet input[name="amount"]:focus');
  await page.keyboard.type('500');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.querySelector('#toast')?.textContent.startsWith('Prompt sent.'));
  assert.equal(await page.$('.sheet'), null);

  // The ticket, by its number, assigned to the other technician.
  await page.keyboard.press('Control+k');
  await page.waitForSelector('#pal-q:focus');
  await page.keyboard.type('T-2290');
  await page.waitForFunction(() =>
    /T-2290/.test(document.querySelector('#pal-list [aria-selected="true"]')?.textContent),
  );
  await page.keyboard.press('Enter');
  await page.waitForSelector('#assign');
  assert.equal(await page.evaluate(() => location.hash), '#/ticket?id=t2');
  await tabTo(page, '#assign');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.sheet select[name="u"]:focus');
  const before = await page.$eval('.sheet select[name="u"]', (s) => s.value);
  await page.keyboard.press('ArrowDown');
  const chosen = await page.$eval('.sheet select[name="u"]', (s) => [s.value, s.selectedOptions[0].textContent]);
  assert.notEqual(chosen[0], before);
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.querySelector('#toast')?.textContent === 'Assigned.');
  // The demo puts every assignment on its one technician with a full day.
  await page.waitForFunction(() => document.querySelector('#app main').textContent.includes('Victor Omondi'));
  assert.equal(await page.$('.sheet'), null);
  assert.deepEqual(errors, []);
  await context.close();
});

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/** Every axe finding of any impact on the page as it stands, in both colour schemes. */
async function allFindings(page) {
  if (!(await page.evaluate(() => typeof globalThis.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  const found = [];
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme, reducedMotion: 'reduce' });
    const violations = await page.evaluate(async () =>
      (await globalThis.axe.run(document, { resultTypes: ['violations'] })).violations.map(
        (v) =>
          `${v.id} (${v.impact}): ${v.nodes
            .slice(0, 3)
            .map((n) => n.target.join(' '))
            .join(', ')}`,
      ),
    );
    found.push(...violations.map((v) => `${colorScheme}: ${v}`));
  }
  await page.emulateMedia({ colorScheme: null, reducedMotion: null });
  return found;
}

test('axe finds nothing of any impact on the queue, the search, the palette, the shortcuts and a ticket beside its list', async () => {
  for (const width of [420, 1280]) {
    const { context, page } = await openApp(session);
    await page.setViewportSize({ width, height: 800 });
    await page.waitForSelector('#demo');
    const report = [];
    const check = async (name) => {
      for (const f of await allFindings(page)) report.push(`${width} ${name}: ${f}`);
    };
    await check('sign-in');
    await tryDemo(page, 'support');
    await page.waitForSelector('nav.tabs');
    for (const hash of ['#/tickets', '#/customers']) {
      await page.evaluate((h) => {
        location.hash = h;
      }, hash);
      await page.waitForSelector(`nav.tabs a.on[href="${hash}"]`);
      await check(hash);
    }
    await page.fill('#sf input[name="q"]', 'wa');
    await page.waitForSelector('#res .card.list a.row');
    await check('customer results');
    await page.keyboard.press('Control+k');
    await page.waitForSelector('#pal-q:focus');
    await page.keyboard.type('22');
    await page.waitForFunction(() => /result/.test(document.querySelector('#pal-status').textContent));
    await check('palette');
    await page.keyboard.press('Escape');
    await page.evaluate(() => {
      location.hash = '#/tickets';
    });
    await page.waitForSelector('nav.tabs a.on[href="#/tickets"]');
    await page.focus('.filters + .card.list > a.row');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#assign');
    if (width > 960) await page.waitForSelector('#side .card.list');
    await check('ticket');
    await page.focus('#app h1');
    await page.keyboard.press('Shift+?');
    await page.waitForSelector('.keys-sheet');
    await check('shortcuts');
    await page.keyboard.press('Escape');
    assert.deepEqual(report, []);
    await context.close();
  }
});
