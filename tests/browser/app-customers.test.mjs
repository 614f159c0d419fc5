// The Customers screen: search while typing against the demo company and a stand-in
// service; the pause before a request, the row limit, out-of-order answers, failures,
// the search shown again on return, and hostile service data shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSession,
  openApp,
  acmeService,
  acmeSession,
  envelope,
  gate,
  toastText,
  tryDemo,
  drawn,
  stored,
  evil,
  nothingRan,
} from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const SEARCH = '/api/subscribers/search';
const searches = (calls) => calls.filter((c) => c.path.startsWith(SEARCH)).map((c) => c.path.slice(SEARCH.length));

/** A stand-in service whose search answers with `find(query, call)`. */
function searchService(find) {
  return acmeService({
    [`GET ${SEARCH}`]: (call) => find(new URL('http://x' + call.path).searchParams.get('query'), call),
  });
}

const openSearch = (service) =>
  openApp(session, { hash: '#/customers', storage: { 'nvt.session': acmeSession() }, service });

const rows = (page) =>
  page.$$eval('#res .card.list > a.row', (as) =>
    as.map((a) => ({
      href: a.getAttribute('href'),
      dot: [a.firstElementChild.className, a.firstElementChild.getAttribute('aria-hidden')],
      name: a.querySelector('.grow > b').textContent,
      small: a.querySelector('.grow > small').textContent,
      chevron: a.lastElementChild.matches('svg.i'),
    })),
  );

const results = (page) => page.$eval('#res', (r) => r.innerText.trim());

/** Types into the search box, one key at a time. */
async function type(page, text, delay = 40) {
  await page.fill('#sf input[name="q"]', '');
  await page.type('#sf input[name="q"]', text, { delay });
}

test('a demo support person finds a customer and the hints for short and unknown texts', async () => {
  const { context, page, errors } = await openApp(session);
  await tryDemo(page, 'support');
  await page.waitForFunction(() => localStorage.getItem('nvt.session') && !document.querySelector('.sheet'));
  await page.click('nav.tabs a[href="#/customers"]');
  await drawn(page, '#sf');

  assert.equal(await page.$eval('.bar h1', (e) => e.textContent), 'Customers');
  assert.equal(await page.$eval('nav.tabs a.on', (a) => a.getAttribute('href')), '#/customers');
  const form = await page.$eval('#sf', (f) => ({
    tag: f.tagName,
    cls: f.className,
    role: f.getAttribute('role'),
    icon: f.querySelector(':scope > span.muted > svg.i') !== null,
    input: (({ name, type, className, placeholder, value }) => ({ name, type, className, placeholder, value }))(
      f.querySelector('input'),
    ),
    label: f.querySelector('input').getAttribute('aria-label'),
    focused: document.activeElement === f.querySelector('input'),
    res: document.querySelector('#res').childElementCount,
  }));
  assert.deepEqual(form, {
    tag: 'FORM',
    cls: 'card row nobd',
    role: 'search',
    icon: true,
    input: { name: 'q', type: 'search', className: 'grow plain', placeholder: 'Name, phone or account no.', value: '' },
    label: 'Search customers',
    focused: true,
    res: 0,
  });

  await page.keyboard.type('fe');
  await page.waitForSelector('#res a.row');
  assert.deepEqual(await rows(page), [
    {
      href: '#/customer?id=s-1001',
      dot: ['dot bad', 'true'],
      name: 'Felix Barasa',
      small: '0733456789 · SF1001',
      chevron: true,
    },
  ]);
  await drawn(page, '#res a.row');

  // The demo finds by phone too, and draws each connection state's dot.
  await type(page, '07');
  await page.waitForFunction(() => document.querySelectorAll('#res a.row').length === 4);
  assert.deepEqual(
    (await rows(page)).map((r) => [r.name, r.dot[0]]),
    [
      ['Felix Barasa', 'dot bad'],
      ['Joy Wairimu', 'dot good'],
      ['Dennis Kibet', 'dot good'],
      ['Lilian Moraa', 'dot warn'],
    ],
  );

  await type(page, 'f');
  await page.waitForFunction(() => document.querySelector('#res').innerText.includes('Type at least'));
  assert.equal(
    await page.$eval('#res > p', (p) => [p.className, p.textContent].join('|')),
    'muted center pad|Type at least 2 letters or digits.',
  );

  await type(page, 'zzz');
  await page.waitForSelector('#res .card.list > p');
  assert.equal(await page.$eval('#res .card.list > p', (p) => p.textContent), 'No customer found.');
  await drawn(page, '#res .card.list > p');
  assert.deepEqual(errors, []);
  await context.close();
});

test('one request per typing pause, none for short texts, Enter at once, and the 40-row limit', async () => {
  const many = Array.from({ length: 55 }, (_, i) => ({
    id: `c${i}`,
    fullName: `Customer ${i}`,
    username: `user${i}`,
    phone: '0700000000',
    accountNumber: `A${i}`,
    onlineStatus: 'ONLINE',
  }));
  const { context, page, calls, errors } = await openSearch(searchService(() => envelope(many)));
  await drawn(page, '#sf');

  await type(page, 'abc', 60);
  const typed = Date.now();
  assert.deepEqual(searches(calls), [], 'nothing is sent while typing goes on');
  await page.waitForSelector('#res a.row');
  const waited = Date.now() - typed;
  assert.deepEqual(searches(calls), ['?query=abc']);
  assert.ok(waited >= 300, `the request waits for the pause (${waited} ms after the last key)`);
  const drawnRows = await rows(page);
  assert.equal(drawnRows.length, 40);
  assert.deepEqual([drawnRows[0].name, drawnRows[39].name], ['Customer 0', 'Customer 39']);

  // Fewer than two characters after trimming: a hint, and nothing sent, on a pause or on Enter.
  for (const text of [' a ', '   ', '']) {
    await type(page, text);
    await page.press('#sf input[name="q"]', 'Enter');
    await page.waitForTimeout(500);
    assert.equal(await results(page), 'Type at least 2 letters or digits.', `${JSON.stringify(text)}`);
  }
  assert.equal(searches(calls).length, 1);

  // Enter sends at once, with the text trimmed and encoded, dots included.
  await page.fill('#sf input[name="q"]', '  Mr. Kamau & co ');
  await page.press('#sf input[name="q"]', 'Enter');
  await page.waitForSelector('#res a.row');
  assert.deepEqual(searches(calls).slice(1), ['?query=Mr%2E%20Kamau%20%26%20co']);
  // The pending pause of the fill's input event ends without a second request.
  await page.waitForTimeout(500);
  assert.equal(searches(calls).length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('dots, the name and account stand-ins, and the answer shapes', async () => {
  const list = [
    { id: 'a/1', fullName: 'Online Flag Only', username: 'u1', phone: '0711', accountNumber: 'ACC1', online: true },
    { id: 2, username: 'no.name', phone: null, onlineStatus: 'CONNECTED_NO_INTERNET' },
    { id: 3, fullName: 'Suspended', username: 'u3', phone: '0722', accountNumber: 'ACC3', onlineStatus: 'SUSPENDED' },
    null,
  ];
  let answer = envelope(list);
  const { context, page, errors } = await openSearch(searchService(() => answer));
  await drawn(page, '#sf');
  await type(page, 'ab');
  await page.waitForSelector('#res a.row');
  assert.deepEqual(await rows(page), [
    {
      href: '#/customer?id=a%2F1',
      dot: ['dot bad', 'true'],
      name: 'Online Flag Only',
      small: '0711 · ACC1',
      chevron: true,
    },
    { href: '#/customer?id=2', dot: ['dot warn', 'true'], name: 'no.name', small: ' · no.name', chevron: true },
    { href: '#/customer?id=3', dot: ['dot bad', 'true'], name: 'Suspended', small: '0722 · ACC3', chevron: true },
  ]);

  // A page of results is read too; an empty answer and no answer at all find nobody.
  for (const [what, next, expected] of [
    ['a page of results', envelope({ content: [list[2]], totalElements: 1 }), ['Suspended']],
    ['an empty list', envelope([]), []],
    ['no data', envelope(null), []],
  ]) {
    answer = next;
    await page.press('#sf input[name="q"]', 'Enter');
    await page.waitForFunction(
      () => !document.querySelector('#res .spin') && document.querySelector('#res .card.list'),
    );
    assert.deepEqual(
      (await rows(page)).map((r) => r.name),
      expected,
      what,
    );
    if (!expected.length) assert.equal(await results(page), 'No customer found.', what);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('only the latest search draws, whatever order the answers come in', async () => {
  const held = gate();
  const { context, page, calls, errors } = await openSearch(
    searchService(async (query) => {
      if (query === 'ab') await held.promise;
      return envelope([{ id: query, fullName: `Answer to ${query}`, onlineStatus: 'ONLINE' }]);
    }),
  );
  await drawn(page, '#sf');
  await page.fill('#sf input[name="q"]', 'ab');
  await page.press('#sf input[name="q"]', 'Enter');
  await page.waitForFunction(() => document.querySelector('#res .spin'));
  await page.fill('#sf input[name="q"]', 'abc');
  await page.press('#sf input[name="q"]', 'Enter');
  await page.waitForSelector('#res a.row');
  const late = page.waitForResponse((r) => r.url().endsWith('query=ab'));
  held.open();
  await late;
  await page.waitForTimeout(100);
  assert.deepEqual(searches(calls), ['?query=ab', '?query=abc']);
  assert.deepEqual(
    (await rows(page)).map((r) => r.name),
    ['Answer to abc'],
  );

  // A short text typed while an answer is awaited keeps its hint.
  const held2 = gate();
  await context.close();
  const second = await openSearch(
    searchService(async () => {
      await held2.promise;
      return envelope([{ id: 1, fullName: 'Late' }]);
    }),
  );
  await second.page.waitForSelector('#sf');
  await second.page.fill('#sf input[name="q"]', 'la');
  await second.page.press('#sf input[name="q"]', 'Enter');
  await second.page.waitForFunction(() => document.querySelector('#res .spin'));
  await second.page.fill('#sf input[name="q"]', 'l');
  await second.page.press('#sf input[name="q"]', 'Enter');
  const late2 = second.page.waitForResponse((r) => r.url().includes(SEARCH));
  held2.open();
  await late2;
  await second.page.waitForTimeout(100);
  assert.equal(await results(second.page), 'Type at least 2 letters or digits.');
  assert.deepEqual([...errors, ...second.errors], []);
  await second.context.close();
});

test('a failed search: a toast, empty results, the text kept, and the next key tries again', async () => {
  let fail = true;
  const { context, page, calls, errors } = await openSearch(
    searchService((query) =>
      fail
        ? { status: 500, body: { success: false, message: 'Search is down.' } }
        : envelope([{ id: 1, fullName: `Found ${query}`, onlineStatus: 'ONLINE' }]),
    ),
  );
  await drawn(page, '#sf');
  await type(page, 'kam');
  await page.waitForSelector('#toast.show');
  assert.deepEqual(await toastText(page), { text: 'Search is down.', cls: 'toast show bad' });
  await page.waitForFunction(() => document.querySelector('#res').childElementCount === 0);
  assert.equal(await page.$eval('#sf input', (i) => i.value), 'kam');
  assert.equal(await page.$eval('.bar h1', (e) => e.textContent), 'Customers', 'no error screen');

  fail = false;
  await page.type('#sf input[name="q"]', 'a');
  await page.waitForSelector('#res a.row');
  assert.deepEqual(searches(calls), ['?query=kam', '?query=kama']);
  assert.deepEqual(
    (await rows(page)).map((r) => r.name),
    ['Found kama'],
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test('a search answered 401 signs the person out', async () => {
  const { context, page, errors } = await openSearch(
    searchService(() => ({ status: 401, body: { message: 'Expired' } })),
  );
  await drawn(page, '#sf');
  await type(page, 'ab');
  await page.waitForSelector('#lf');
  assert.deepEqual(await toastText(page), { text: 'Please sign in again.', cls: 'toast show' });
  assert.equal(await stored(page, 'nvt.session'), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test('leaving before the pause ends sends nothing; coming back shows and runs the last search', async () => {
  const { context, page, calls, errors } = await openSearch(
    searchService((query) => envelope([{ id: 7, fullName: `Found ${query}`, onlineStatus: 'ONLINE' }])),
  );
  await drawn(page, '#sf');
  await type(page, 'wan');
  await page.waitForSelector('#res a.row');
  assert.deepEqual(searches(calls), ['?query=wan']);

  // Typing on, then leaving at once (in one task, so a slow machine cannot let the pause
  // run out in between): the pending pause must not fire a search.
  await page.evaluate(() => {
    const input = document.querySelector('#sf input[name="q"]');
    input.value += 'j';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    location.hash = '#/jobs';
  });
  await page.waitForSelector('.dark-head');
  await page.waitForTimeout(600);
  assert.deepEqual(searches(calls), ['?query=wan']);

  // The text typed last counts as the last search only once it ran; coming back runs "wan" again.
  await page.click('nav.tabs a[href="#/customers"]');
  await page.waitForSelector('#res a.row');
  assert.equal(await page.$eval('#sf input', (i) => i.value), 'wan');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'q');
  assert.deepEqual(searches(calls), ['?query=wan', '?query=wan']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('hostile service data shows as text, runs nothing and links only to a customer', async () => {
  const { context, page, errors } = await openSearch(
    searchService(() =>
      envelope([
        {
          id: '../../admin?x=1#"><b>',
          fullName: evil('name'),
          phone: evil('phone'),
          accountNumber: evil('account'),
          onlineStatus: `ONLINE" onmouseover="window.__pwned='dot'`,
        },
      ]),
    ),
  );
  await drawn(page, '#sf');
  await type(page, 'ev');
  await page.waitForSelector('#res a.row');
  const [row] = await rows(page);
  assert.equal(row.name, evil('name'));
  assert.equal(row.small, `${evil('phone')} · ${evil('account')}`);
  assert.deepEqual(row.dot, ['dot bad', 'true']);
  assert.equal(row.href, '#/customer?id=' + encodeURIComponent('../../admin?x=1#"><b>'));
  await page.hover('#res a.row .dot');
  await nothingRan(page);
  assert.equal(await page.$$eval('#res img, #res script, #res b b', (e) => e.length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
