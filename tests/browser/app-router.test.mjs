// The router and its helpers: route choice, stale renders, the error screen, 401,
// sheets, the Back hook, busy controls and the toast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession,
  openApp,
  acmeService,
  acmeSession,
  envelope,
  gate,
  stored,
  currentTab,
  toastText,
  tryDemo,
} from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const DASH = 'GET /api/tickets/technician-dashboard';
const dashCalls = (calls) => calls.filter((c) => c.path === '/api/tickets/technician-dashboard').length;
const hash = (page) => page.evaluate(() => location.hash);
const setHash = (page, h) =>
  page.evaluate((v) => {
    location.hash = v;
  }, h);

/** Signed in as an ACME technician; the dashboard answers from `dash()` (a queue of answers). */
async function signedIn(options = {}) {
  const queue = [];
  const service = acmeService({
    [DASH]: async () => {
      const next = queue.shift();
      if (next?.gate) await next.gate.promise;
      return next?.answer ?? envelope({ openJobs: 0, overdueJobs: 0, resolvedThisWeek: 0, jobs: [] });
    },
    ...options.over,
  });
  const app = await openApp(session, {
    hash: options.hash ?? '#/jobs',
    storage: { 'nvt.session': acmeSession(options.me) },
    service,
  });
  return { ...app, queue };
}

test('signed out, any hash shows sign-in and the hash stays', async () => {
  const { context, page } = await openApp(session, { hash: '#/ticket?id=t1' });
  await page.waitForSelector('#lf');
  assert.equal(await hash(page), '#/ticket?id=t1');
  await setHash(page, '#/jobs');
  await page.waitForFunction(() => location.hash === '#/jobs');
  assert.ok(await page.$('#lf'));
  await context.close();
});

test('empty, login and unknown names fall back to the first tab; named views draw without a tab check', async () => {
  const { context, page, calls } = await signedIn({ hash: '#/login' });
  await page.waitForSelector('.dark-head');
  assert.equal(await currentTab(page), 'jobs');
  assert.equal(await hash(page), '#/login', 'the router does not rewrite the hash');
  for (const h of ['#/', '#/nonsense?x=1', '', '#/login', '#/toString', '#/__proto__']) {
    const n = dashCalls(calls);
    await setHash(page, h);
    await waitFor(() => dashCalls(calls) === n + 1, h);
    await page.waitForSelector('.dark-head');
    assert.equal(await currentTab(page), 'jobs', h);
  }
  await context.close();

  const none = await signedIn({
    hash: '#/',
    me: { perms: [] },
    over: { 'GET /api/auth/permissions': () => ({ body: {} }) },
  });
  await none.page.waitForSelector('#so');
  assert.equal(await none.page.$eval('.bar h1', (e) => e.textContent), 'Rodorav Avav');
  await setHash(none.page, '#/jobs');
  await none.page.waitForSelector('.dark-head');
  assert.deepEqual(await none.page.$$eval('nav.tabs a', (a) => a.length), 0);
  await none.context.close();
});

async function waitFor(cond, what, ms = 5000) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error(`timed out waiting: ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('go to the current hash redraws the screen', async () => {
  const { context, page, calls } = await signedIn();
  await page.waitForSelector('.dark-head');
  assert.equal(dashCalls(calls), 1);
  await page.evaluate(async () => (await import('/app.js')).go('#/jobs'));
  await waitFor(() => dashCalls(calls) === 2, 'a second dashboard call');
  await context.close();
});

test('a render overtaken by a newer one draws nothing, success or failure', async () => {
  const { context, page, calls, queue } = await signedIn();
  await page.waitForSelector('.dark-head');
  for (const answer of [
    envelope({ openJobs: 7, overdueJobs: 0, resolvedThisWeek: 0, jobs: [] }),
    { status: 500, body: { success: false, message: 'Stale failure.' } },
  ]) {
    const held = gate();
    queue.push({ gate: held, answer });
    const n = dashCalls(calls);
    await setHash(page, '#/jobs?again=' + n);
    await waitFor(() => dashCalls(calls) === n + 1, 'held dashboard call');
    await setHash(page, '#/none');
    await page.waitForSelector('.card #so');
    held.open();
    await page.waitForTimeout(300);
    assert.ok(await page.$('.card #so'), 'the newer screen stays');
    assert.equal(await page.$('.dark-head'), null);
    assert.equal(await page.$('#retry'), null);
    assert.equal(await page.$eval('#toast', (t) => t.textContent), '', 'no toast either');
  }
  await context.close();
});

test('a failing screen shows the error screen; "Try again" renders the same hash', async () => {
  const { context, page, calls, queue } = await signedIn({ hash: '#/jobs?k=1' });
  queue.push({ answer: { status: 503, body: { success: false, message: 'Database <b>down</b> & "out".' } } });
  await page.waitForSelector('#retry');
  assert.equal(await page.$eval('.bar h1', (e) => e.textContent), 'Something went wrong');
  assert.equal(await page.$eval('.card p', (e) => e.innerHTML), 'Database &lt;b&gt;down&lt;/b&gt; &amp; "out".');
  assert.equal(
    await page.$eval('.bar a.iconbtn', (a) => [a.getAttribute('href'), a.getAttribute('aria-label')].join()),
    '#/,Back',
  );
  assert.equal(await page.$eval('#retry', (b) => b.textContent), 'Try again');
  assert.equal(await page.$('nav.tabs'), null, 'no tab bar on the error screen');
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'H1');
  await page.click('#retry');
  await page.waitForSelector('.dark-head');
  assert.equal(dashCalls(calls), 2);
  assert.equal(await hash(page), '#/jobs?k=1');
  await context.close();
});

test('a 401 while a screen loads signs out with "Please sign in again."', async () => {
  const { context, page, queue } = await signedIn();
  queue.push({ answer: { status: 401, body: { success: false, message: 'Token expired (service text)' } } });
  await page.waitForSelector('#lf');
  assert.deepEqual(await toastText(page), { text: 'Please sign in again.', cls: 'toast show' });
  assert.equal(await hash(page), '#/login');
  assert.equal(await stored(page, 'nvt.session'), null);
  assert.equal(await page.$('#retry'), null);
  await context.close();
});

test('navigation cancels an open sheet and the action that waited for it does nothing', async () => {
  const { context, page } = await signedIn();
  await page.waitForSelector('.dark-head');
  await page.click('#so');
  await page.waitForSelector('.sheet-backdrop');
  await setHash(page, '#/none');
  await page.waitForSelector('.card #so');
  assert.equal(await page.$('.sheet-backdrop'), null);
  await page.waitForTimeout(100);
  assert.ok(await stored(page, 'nvt.session'), 'still signed in');
  await context.close();
});

test('__nvBack closes a sheet, follows a Back link, or answers false', async () => {
  const { context, page, queue } = await signedIn();
  await page.waitForSelector('.dark-head');
  const back = () => page.evaluate(() => window.__nvBack());
  assert.equal(await back(), false, 'a tab screen without a back link');

  await page.evaluate(async () => {
    const app = await import('/app.js');
    window.__answers = [];
    app.sheet({ title: 'First' }).then((a) => window.__answers.push(['First', a]));
    app.sheet({ title: 'Second' }).then((a) => window.__answers.push(['Second', a]));
  });
  assert.equal(await back(), true);
  assert.deepEqual(await page.$$eval('.sheet h2', (hs) => hs.map((x) => x.textContent)), ['Second']);
  assert.deepEqual(await page.evaluate(() => window.__answers), [['First', null]]);
  assert.equal(await back(), true);
  assert.equal(await page.$('.sheet'), null);
  assert.ok(await page.$('.dark-head'), 'the screen itself stays');

  queue.push({ answer: { status: 500, body: { success: false, message: 'Broken.' } } });
  await setHash(page, '#/jobs?x');
  await page.waitForSelector('#retry');
  assert.equal(await back(), true);
  await page.waitForFunction(() => location.hash === '#/');
  await page.waitForSelector('.dark-head');
  await context.close();
});

test('sheets: escaped markup, defaults, trimmed answers, true without fields, validation', async () => {
  const { context, page } = await signedIn();
  await page.waitForSelector('.dark-head');
  const open = (spec) =>
    page.evaluate(async (s) => {
      const app = await import('/app.js');
      window.__answer = undefined;
      app.sheet(s).then((a) => {
        window.__answer = a;
      });
    }, spec);
  const answer = async () => {
    await page.waitForFunction(() => window.__answer !== undefined);
    return page.evaluate(() => window.__answer);
  };

  await open({
    title: '<i>T</i>',
    text: 'Say "hi"',
    ok: 'Save <now>',
    danger: true,
    fields: [
      {
        name: 'who',
        label: 'Who <b>',
        value: '  x"y  ',
        placeholder: 'p<',
        required: true,
        type: 'tel',
        inputmode: 'numeric',
      },
      { name: 'note', label: 'Note', value: 'ignored', multiline: true },
      {
        name: 'pick',
        label: 'Pick',
        value: 'zz',
        options: [
          ['a', 'A <1>'],
          ['b', 'B'],
        ],
      },
      {
        name: 'pick2',
        label: 'Pick two',
        value: 'b',
        options: [
          ['a', 'A'],
          ['b', 'B'],
        ],
      },
    ],
  });
  const form = await page.$eval('.sheet-backdrop > form.sheet', (f) => ({
    attrs: [f.getAttribute('role'), f.getAttribute('aria-modal'), f.getAttribute('aria-labelledby')],
    title: f.querySelector('h2#sheet-t').textContent,
    text: f.querySelector('p').textContent,
    labels: [...f.querySelectorAll('label.field > span')].map((s) => s.textContent),
    input: (({ name, value, type, placeholder, required }) => ({ name, value, type, placeholder, required }))(
      f.querySelector('input'),
    ),
    inputmode: f.querySelector('input').getAttribute('inputmode'),
    textarea: [f.querySelector('textarea').value, f.querySelector('textarea').rows],
    selects: [...f.querySelectorAll('select.sel')].map((s) => s.value),
    buttons: [...f.querySelectorAll('.row2 button')].map((b) => [b.className, b.type, b.textContent]),
    focused: document.activeElement.name,
  }));
  assert.deepEqual(form, {
    attrs: ['dialog', 'true', 'sheet-t'],
    title: '<i>T</i>',
    text: 'Say "hi"',
    labels: ['Who <b>', 'Note', 'Pick', 'Pick two'],
    input: { name: 'who', value: '  x"y  ', type: 'tel', placeholder: 'p<', required: true },
    inputmode: 'numeric',
    textarea: ['', 3],
    selects: ['a', 'b'],
    buttons: [
      ['btn ghost', 'button', 'Cancel'],
      ['btn danger', 'submit', 'Save <now>'],
    ],
    focused: 'who',
  });
  await page.fill('.sheet textarea', '  two words \n');
  await page.press('.sheet input[name="who"]', 'Enter');
  assert.deepEqual(await answer(), { who: 'x"y', note: 'two words', pick: 'a', pick2: 'b' });
  assert.equal(await page.$('.sheet-backdrop'), null);

  await open({ title: 'Sure?' });
  assert.equal(await page.$('.sheet p'), null);
  assert.equal(await page.$eval('.sheet button[type="submit"]', (b) => [b.className, b.textContent].join()), 'btn,OK');
  assert.equal(await page.evaluate(() => document.activeElement.type), 'submit');
  await page.click('.sheet button[type="submit"]');
  assert.equal(await answer(), true);

  // A required field stops an empty submit, and one of spaces alone, which it empties.
  await open({ title: 'Name', fields: [{ name: 'n', label: 'Name', required: true }] });
  for (const typed of ['', '   ']) {
    await page.fill('.sheet input', typed);
    await page.click('.sheet button[type="submit"]');
    await page.waitForTimeout(100);
    assert.ok(await page.$('.sheet'), `still open after ${JSON.stringify(typed)}`);
    assert.equal(await page.evaluate(() => window.__answer), undefined);
    assert.equal(await page.$eval('.sheet input', (i) => [i.value, i.validity.valueMissing].join()), ',true');
  }
  await page.fill('.sheet input', ' Wanjiru ');
  await page.click('.sheet button[type="submit"]');
  assert.deepEqual(await answer(), { n: 'Wanjiru' });

  // Clicks inside the form do not cancel; a click inside the Cancel button does.
  await open({ title: 'Inner', text: 'Body' });
  await page.click('.sheet p');
  assert.ok(await page.$('.sheet'));
  await page.$eval('.sheet [data-r="0"]', (b) => {
    b.innerHTML = '<span id="inner">Cancel</span>';
  });
  await page.click('#inner');
  assert.equal(await answer(), null);
  await context.close();
});

test('busy shows a spinner, reports failures as toasts and gives the control its own content back', async () => {
  const { context, page } = await signedIn();
  await page.waitForSelector('.dark-head');
  const r = await page.evaluate(async () => {
    const app = await import('/app.js');
    const main = document.querySelector('main');
    const label = document.createElement('label');
    label.className = 'btn';
    label.innerHTML = 'Photo <input type="file" id="f" hidden>';
    main.append(label);
    const input = label.querySelector('#f');
    window.__changes = 0;
    input.addEventListener('change', () => {
      window.__changes++;
    });
    let during;
    const failed = await app.busy(label, async () => {
      during = label.innerHTML;
      throw new Error('Upload failed.');
    });
    const button = document.createElement('button');
    button.textContent = 'Go';
    main.append(button);
    let disabledDuring, namedDuring;
    const ok = await app.busy(button, async () => {
      disabledDuring = button.disabled;
      namedDuring = [button.getAttribute('aria-label'), button.getAttribute('aria-busy')];
      return 42;
    });
    const gone = document.createElement('button');
    gone.textContent = 'Gone';
    main.append(gone);
    await app.busy(gone, async () => {
      gone.remove();
    });
    const plain = await app.busy(null, async () => 'no control');
    const syncThrow = await app.busy(null, () => {
      throw new Error('');
    });
    return {
      failed,
      during,
      restored: label.querySelector('#f') === input,
      labelHtml: label.innerHTML,
      ok,
      disabledDuring,
      namedDuring,
      buttonAfter: [
        button.disabled,
        button.textContent,
        button.getAttribute('aria-label'),
        button.getAttribute('aria-busy'),
      ],
      goneHtml: gone.innerHTML,
      plain,
      syncThrow,
      toast: [document.getElementById('toast').textContent, document.getElementById('toast').className],
    };
  });
  assert.equal(r.failed, undefined);
  assert.equal(r.during, '<span class="spin" aria-hidden="true"></span>');
  assert.equal(r.restored, true);
  assert.equal(r.labelHtml, 'Photo <input type="file" id="f" hidden="">');
  assert.equal(r.ok, 42);
  assert.equal(r.disabledDuring, true);
  assert.deepEqual(r.namedDuring, ['Go', 'true'], 'the spinning control keeps its name and says it is busy');
  assert.deepEqual(r.buttonAfter, [false, 'Go', null, null]);
  assert.equal(
    r.goneHtml,
    '<span class="spin" aria-hidden="true"></span>',
    'a control that left the page is not restored',
  );
  assert.equal(r.plain, 'no control');
  assert.equal(r.syncThrow, undefined);
  assert.deepEqual(r.toast, ['Something went wrong.', 'toast show bad']);
  // The file input works again after the failure.
  await page.setInputFiles('#f', { name: 'a.jpg', mimeType: 'image/jpeg', buffer: Buffer.from([1, 2, 3]) });
  assert.equal(await page.evaluate(() => window.__changes), 1);
  await context.close();
});

test('one toast at a time, shown as text for a full 4.2 s after the last message', async () => {
  const { context, page } = await signedIn();
  await page.waitForSelector('.dark-head');
  // Paused, so that only runFor moves the page's time: real time passing between the steps
  // would otherwise shorten the wait being measured.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60000);
  await page.evaluate(async () => {
    const app = await import('/app.js');
    app.toast('First', 'bad');
    window.__app = app;
  });
  await page.clock.runFor(3000);
  await page.evaluate(() => window.__app.toast('<b>Second</b>'));
  assert.deepEqual(await toastText(page), { text: '<b>Second</b>', cls: 'toast show' });
  assert.equal(
    await page.$eval('#toast', (t) => [t.getAttribute('role'), t.children.length, t.parentElement.tagName].join()),
    'status,0,BODY',
  );
  await page.clock.runFor(4100);
  assert.equal((await toastText(page)).cls, 'toast show', 'the first timer was cancelled');
  await page.clock.runFor(200);
  assert.equal((await toastText(page)).cls, 'toast');
  assert.equal(await page.$$eval('#toast', (t) => t.length), 1);
  await context.close();
});

test('Back returns the way the person came: job, its customer, back to the job, back to the jobs', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'tech');
  await page.waitForSelector('.dark-head .card.list a.row, .content .card.list a.row');
  await page.click('.card.list a.row[href^="#/ticket"]');
  await page.waitForSelector('.content a.row[href^="#/customer?"]');
  const job = await hash(page);
  await page.click('.content a.row[href^="#/customer?"]');
  await page.waitForSelector('main .tiles');
  const backOf = () => page.getAttribute('.bar a.iconbtn[aria-label="Back"]', 'href');
  assert.equal(await backOf(), job, 'a customer opened from a job goes back to the job');
  await page.click('.bar a.iconbtn[aria-label="Back"]');
  await page.waitForFunction(
    (h) => location.hash === h && !!document.querySelector('.content a.row[href^="#/customer?"]'),
    job,
  );
  assert.equal(await backOf(), '#/jobs', 'and the job back to the jobs');

  // From the search, the customer still goes back to the search; a route naming its way back keeps it.
  await page.click('.bar a.iconbtn[aria-label="Back"]');
  await page.click('nav.tabs a[href="#/customers"]');
  await page.fill('#sf input', 'barasa');
  await page.click('#res a.row');
  await page.waitForSelector('main .tiles');
  assert.equal(await backOf(), '#/customers');
  await page.click('main a.row[href^="#/ticket?from="]');
  await page.waitForSelector('.bar a.iconbtn[aria-label="Back"][href^="#/customer"]');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a slow screen shows a bar under the header, said to screen readers; a tap elsewhere still wins', async () => {
  const held = gate();
  const { context, page, errors } = await signedIn({
    over: {
      'GET /api/subscribers/s1': async () => {
        await held.promise;
        return envelope({ id: 's1', fullName: 'Ann Wanjiru' });
      },
    },
  });
  await page.waitForSelector('.dark-head');
  await setHash(page, '#/customer?id=s1');
  await page.waitForSelector('.loadbar');
  assert.deepEqual(
    await page.$eval('.loadbar', (b) => [b.getAttribute('role'), b.textContent, b.previousElementSibling.className]),
    ['status', 'Loading…', 'dark-head'],
  );
  assert.ok(await page.$('.dark-head'), 'the old screen stays meanwhile');

  await setHash(page, '#/customers');
  await page.waitForSelector('#sf');
  assert.equal(await page.$('.loadbar'), null, 'the screen drawn takes the bar away');
  held.open();
  await page.waitForTimeout(200);
  assert.ok(await page.$('#sf'), 'the slow answer, come too late, draws nothing');
  assert.equal(await page.$('.loadbar'), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test('F5 and Ctrl+R fetch the screen again in place, without reloading the page', async () => {
  const { context, page, calls, queue, errors } = await signedIn();
  await page.waitForSelector('.dark-head');
  await page.evaluate(() => {
    globalThis.__stayed = true;
  });
  for (const [i, key] of ['F5', 'Control+r', 'Control+R'].entries()) {
    queue.push({
      answer: envelope({ openJobs: i + 1, overdueJobs: 0, resolvedThisWeek: 0, jobs: [] }),
    });
    const before = dashCalls(calls);
    await page.keyboard.press(key);
    await page.waitForFunction((n) => document.querySelector('.dark-head .tile b')?.textContent === String(n), i + 1);
    assert.equal(dashCalls(calls), before + 1, key);
  }
  assert.equal(await page.evaluate(() => globalThis.__stayed), true, 'the page was not reloaded');
  assert.deepEqual(errors, []);
  await context.close();
});
