// Sheets keep what was typed: an input the app refuses, or an action the service refuses,
// leaves the sheet open with every field as typed and the reason under the field, where a
// screen reader announces it; and a screen drawn again in the background leaves an open
// sheet, its text and the focus where they were.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openApp, acmeService, acmeSession, envelope, gate, tryDemo, drawn } from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const TECH = ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT'];
const APPROVER = ['BILLING:APPROVALS:VIEW', 'BILLING:APPROVALS:MANAGE'];
const refused = (message) => () => ({ status: 422, body: { success: false, message } });

const ticket = (over = {}) => ({
  id: 'k1',
  ticketNumber: 'T-5',
  subject: 'No light',
  status: 'ACKNOWLEDGED',
  priority: 'HIGH',
  comments: [],
  attachments: [],
  ...over,
});

/** Opens the app in the demo as `role` at `hash`. */
async function demo(role, hash) {
  const opened = await openApp(session);
  await tryDemo(opened.page, role);
  await opened.page.waitForSelector('nav.tabs');
  await opened.page.evaluate((h) => {
    location.hash = h;
  }, hash);
  return opened;
}

/** Opens the app signed in to ACME with `perms`, answered by `routes` ("METHOD /path" → answer). */
function acme(perms, hash, routes) {
  const service = acmeService({
    'GET /api/auth/permissions': () => ({ body: { authenticated: true, permissions: perms } }),
    ...routes,
  });
  return openApp(session, { hash, storage: { 'nvt.session': acmeSession({ perms }) }, service });
}

test('a refused input keeps its sheet, everything typed, and says why under the field', async () => {
  const cases = [
    [
      'lost reason',
      () => demo('sales', '#/sales'),
      '[data-lead="l2"]',
      [['select[name="stage"]', 'LOST']],
      'reason',
      'Say why it was lost.',
    ],
    [
      'location',
      () => demo('sales', '#/sales'),
      '#coords',
      [['input[name="c"]', 'by the big tree']],
      'c',
      'Enter it like -1.2195, 36.8868',
    ],
    [
      'amount',
      () => demo('support', '#/customer?id=s-1002'),
      '#stk',
      [
        ['input[name="amount"]', '15.50'],
        ['input[name="phone"]', '0712 345 789'],
      ],
      'amount',
      'Amounts are whole shillings. Leave out the cents.',
    ],
    [
      'phone',
      () => demo('support', '#/customer?id=s-1002'),
      '#stk',
      [
        ['input[name="amount"]', '1500'],
        ['input[name="phone"]', 'none'],
      ],
      'phone',
      'Type the phone number in digits.',
    ],
    [
      'cash amount',
      () => demo('support', '#/customer?id=s-1002'),
      '#cash',
      [
        ['input[name="amount"]', 'two thousand'],
        ['input[name="ref"]', 'R-9'],
      ],
      'amount',
      'Type the amount in digits, for example 1500.',
    ],
    [
      'resolution',
      () =>
        acme(TECH, '#/ticket?id=k1', {
          'GET /api/tickets/k1': () => envelope(ticket()),
          'PATCH /api/tickets/k1/status': refused('Say what was replaced.'),
        }),
      '#resolve',
      [['textarea[name="resolution"]', 'Fixed it']],
      'resolution',
      'Say what was replaced.',
    ],
    [
      'rejection note',
      () =>
        acme(APPROVER, '#/approvals', {
          'GET /api/approvals': () =>
            envelope({ content: [{ id: 'a1', actionType: 'PAYMENT', targetLabel: 'Joy', requestedByName: 'Ben' }] }),
          'POST /api/approvals/a1/reject': refused('The note must name the rule.'),
        }),
      '[data-rej="a1"]',
      [['input[name="note"]', 'Not allowed']],
      'note',
      'The note must name the rule.',
    ],
  ];
  for (const [what, open, button, typed, field, message] of cases) {
    const { context, page, errors } = await open();
    await page.waitForSelector(button);
    await page.click(button);
    await page.waitForSelector('.sheet');
    for (const [sel, value] of typed) {
      if (sel.startsWith('select')) await page.selectOption(`.sheet ${sel}`, value);
      else await page.fill(`.sheet ${sel}`, value);
    }
    await page.click('.sheet button[type="submit"]');
    await page.waitForSelector('.sheet #sheet-msg');
    const shown = await page.$eval(
      '.sheet #sheet-msg',
      (m, name) => {
        const control = m.closest('form').elements.namedItem(name);
        return {
          text: m.textContent,
          role: m.getAttribute('role'),
          underField: m.previousElementSibling.contains(control),
          invalid: control.getAttribute('aria-invalid'),
          describedBy: control.getAttribute('aria-describedby'),
          focused: document.activeElement === control,
        };
      },
      field,
    );
    assert.deepEqual(
      shown,
      { text: message, role: 'alert', underField: true, invalid: 'true', describedBy: 'sheet-msg', focused: true },
      what,
    );
    for (const [sel, value] of typed)
      assert.equal(await page.inputValue(`.sheet ${sel}`), value, `${what}: ${sel} kept`);
    await drawn(page, '.sheet #sheet-msg');
    assert.equal(await page.$$eval('.sheet-backdrop', (b) => b.length), 1, what);
    assert.deepEqual(errors, [], what);
    await context.close();
  }
});

test('the ticket drawn again in the background leaves the open Mark fixed sheet, its text and the focus', async () => {
  let offline = false;
  let status = 'NEW';
  const sent = gate();
  const { context, page, errors } = await acme(TECH, '#/ticket?id=k1', {
    'GET /api/tickets/k1': () => (offline ? 'abort' : envelope(ticket({ status }))),
    'PATCH /api/tickets/k1/status': (call) => {
      if (offline) return 'abort';
      status = call.body.status;
      sent.open();
      return envelope(null);
    },
  });
  await page.waitForSelector('main .headline');
  offline = true;
  await page.click('#ack');
  await page.waitForSelector('#unsent');
  await page.click('#resolve');
  await page.fill('.sheet textarea[name="resolution"]', 'Swapped the patch cord');
  await page.$eval('.sheet textarea', (t) => t.setSelectionRange(4, 7));

  offline = false;
  await page.evaluate(() => dispatchEvent(new Event('online')));
  await sent.promise;
  await page.waitForFunction(() => !document.querySelector('#unsent'));
  const kept = await page.evaluate(() => {
    const t = document.querySelector('.sheet textarea');
    return {
      sheets: document.querySelectorAll('.sheet-backdrop').length,
      text: t && t.value,
      focused: document.activeElement === t,
      caret: t && [t.selectionStart, t.selectionEnd],
    };
  });
  assert.deepEqual(kept, { sheets: 1, text: 'Swapped the patch cord', focused: true, caret: [4, 7] });
  assert.deepEqual(errors, []);
  await context.close();
});

test('typed text on the screen itself survives a redraw in the background', async () => {
  let offline = false;
  const { context, page, errors } = await acme(TECH, '#/ticket?id=k1', {
    'GET /api/tickets/k1': () => (offline ? 'abort' : envelope(ticket())),
    'POST /api/tickets/k1/comments': () => (offline ? 'abort' : envelope(null)),
  });
  await page.waitForSelector('#cf');
  offline = true;
  await page.fill('#cf input', 'Gate locked');
  await page.click('#cf button');
  await page.waitForSelector('#unsent');
  await page.fill('#cf input', 'Half a no');
  offline = false;
  await page.evaluate(() => dispatchEvent(new Event('online')));
  await page.waitForFunction(() => !document.querySelector('#unsent'));
  assert.equal(await page.inputValue('#cf input'), 'Half a no');
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#cf input')), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a note the service refuses stays typed in its field', async () => {
  const { context, page, errors } = await acme(TECH, '#/ticket?id=k1', {
    'GET /api/tickets/k1': () => envelope(ticket()),
    'POST /api/tickets/k1/comments': refused('Notes are closed.'),
  });
  await page.fill('#cf input', 'On my way');
  await page.click('#cf button');
  await page.waitForFunction(() => document.querySelector('#toast.show.bad')?.textContent === 'Notes are closed.');
  await page.waitForSelector('#cf button:not([disabled])');
  assert.equal(await page.inputValue('#cf input'), 'On my way');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a resolution left unsent opens again as typed, after a restart too, and is gone once sent', async () => {
  const fixed = gate();
  const { context, page, errors } = await acme(TECH, '#/ticket?id=k1', {
    'GET /api/tickets/k1': () => envelope(ticket()),
    'PATCH /api/tickets/k1/status': (call) => {
      fixed.open(call.body);
      return envelope(null);
    },
  });
  const openFixed = async () => {
    await page.waitForSelector('#resolve');
    await page.click('#resolve');
    await page.waitForSelector('.sheet textarea[name="resolution"]');
  };
  await openFixed();
  await page.fill('.sheet textarea[name="resolution"]', 'Re-spliced the drop at the pole');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.sheet'));

  await page.reload();
  await openFixed();
  assert.equal(await page.inputValue('.sheet textarea[name="resolution"]'), 'Re-spliced the drop at the pole');
  await page.click('.sheet [type="submit"]');
  assert.equal((await fixed.promise).resolution, 'Re-spliced the drop at the pole');
  await page.waitForFunction(() => !document.querySelector('.sheet'));
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('nvt.drafts') ?? '{}')), {});
  assert.deepEqual(errors, []);
  await context.close();
});

test('a note left unsent on a ticket is there again after a restart, and gone once sent', async () => {
  const noted = gate();
  const { context, page, errors } = await acme(TECH, '#/ticket?id=k1', {
    'GET /api/tickets/k1': () => envelope(ticket()),
    'POST /api/tickets/k1/comments': (call) => {
      noted.open(call.body);
      return envelope(null);
    },
  });
  await page.waitForSelector('#cf input');
  await page.type('#cf input', 'Client asks for a call after 4');
  await page.reload();
  await page.waitForSelector('#cf input');
  assert.equal(await page.inputValue('#cf input'), 'Client asks for a call after 4');
  const form = await page.$('#cf');
  await page.click('#cf button');
  assert.equal((await noted.promise).body, 'Client asks for a call after 4');
  // Sent, the ticket is drawn again.
  await page.waitForFunction((f) => !f.isConnected, form);
  await page.waitForSelector('#cf input');
  assert.equal(await page.inputValue('#cf input'), '');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('nvt.drafts') ?? '{}')), {});
  await page.reload();
  await page.waitForSelector('#cf input');
  assert.equal(await page.inputValue('#cf input'), '');
  assert.deepEqual(errors, []);
  await context.close();
});
