// Work in the field and at the desk, through the running executable and the stand-in
// service: a technician's job from start to fixed, and a customer found and paid in cash.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { eventually, POSITION, startRun } from './harness.mjs';

// A real image for the photo picker; the page shrinks it to a JPEG before sending it.
const PHOTO = fileURLToPath(new URL('../../web/img/icon.png', import.meta.url));

let run;
let app;
before(async () => {
  run = await startRun();
  app = await run.launch();
});
after(async () => {
  await run?.close();
});

const toast = (app, text) =>
  app.until(`document.querySelector('#toast.show')?.textContent === ${JSON.stringify(text)}`, `the toast "${text}"`);
const json = (r) => JSON.parse(r.body.toString('utf8'));
const find = (method, path) => run.requests.filter((r) => r.method === method && r.path === path);

async function signIn(email) {
  await app.run("localStorage.removeItem('nvt.session'); location.hash = ''; location.reload(); return 1;");
  await app.until("document.querySelector('#lf')", 'the sign-in form');
  await app.type('#lf input[name="tenant"]', 'ACME');
  await app.type('#lf input[name="email"]', email);
  await app.type('#lf input[name="password"]', 'vexa');
  await app.click('#lf button[type="submit"]');
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab');
  return [...run.service.tokens.keys()].at(-1);
}

/** The parts of a multipart/form-data body, each with its header lines and its bytes. */
function partsOf(request) {
  const boundary = /boundary=(\S+)/.exec(request.headers['content-type'] || '')?.[1];
  assert.ok(boundary, 'a multipart content type with its boundary');
  const body = request.body;
  const parts = [];
  let at = body.indexOf(`--${boundary}\r\n`);
  while (at >= 0) {
    const start = at + boundary.length + 4;
    const next = body.indexOf(`\r\n--${boundary}`, start);
    if (next < 0) break;
    const head = body.indexOf('\r\n\r\n', start);
    parts.push({
      head: body.subarray(start, head).toString('utf8').split('\r\n'),
      data: body.subarray(head + 4, next),
    });
    at = body.subarray(next + 2, next + 4 + boundary.length + 2).toString() === `--${boundary}\r\n` ? next + 2 : -1;
  }
  assert.ok(body.subarray(-(boundary.length + 6)).equals(Buffer.from(`--${boundary}--\r\n`)), 'the closing boundary');
  return parts;
}

test('a technician starts a job, records arrival where the phone is, adds a photo and marks it fixed', async () => {
  const token = await signIn('tech@acme.test');
  await app.click('a.row[href="#/ticket?id=t1"]');
  await app.until("document.querySelector('#ack')", 'the Start job button');

  await app.click('#ack');
  await toast(app, 'Started.');
  await app.until("document.querySelector('#here')", "the I've arrived button");
  assert.deepEqual(find('PATCH', '/api/tickets/t1/status').map(json), [{ status: 'ACKNOWLEDGED' }]);

  await app.click('#here');
  await toast(app, 'Arrival recorded.');
  assert.deepEqual(find('POST', '/api/technicians/location-ping').map(json), [
    { ...POSITION, deviceInfo: 'Rodorav Avav app' },
  ]);
  assert.deepEqual(find('POST', '/api/tickets/t1/comments').map(json), [
    { body: 'Technician on site (\u00b19 m).', isInternal: true },
  ]);
  await app.until(
    "[...document.querySelectorAll('.comment')].some((c) => c.textContent.includes('Technician on site'))",
    'the arrival note on the ticket',
  );

  await (await app.find('#photo')).type(PHOTO);
  await toast(app, 'Photo added.');
  const [upload, ...more] = find('POST', '/api/tickets/t1/attachments');
  assert.equal(more.length, 0, 'one upload');
  assert.equal(upload.headers.authorization, `Bearer ${token}`);
  assert.equal(upload.headers['x-tenant-code'], 'ACME');
  const parts = partsOf(upload);
  assert.equal(parts.length, 1, "the photo is the form's one part");
  const [disposition, type, ...rest] = parts[0].head;
  assert.match(disposition, /^Content-Disposition: form-data; name="file"; filename="job-T-2291-\d+\.jpg"$/);
  assert.equal(type, 'Content-Type: image/jpeg');
  assert.deepEqual(rest, []);
  assert.deepEqual([...parts[0].data.subarray(0, 3)], [0xff, 0xd8, 0xff], 'JPEG data');
  assert.deepEqual([...parts[0].data.subarray(-2)], [0xff, 0xd9], 'the whole JPEG');
  await app.until("document.body.textContent.includes('1 photo attached')", 'the photo count');

  await app.click('#resolve');
  await app.until("document.querySelector('.sheet textarea[name=resolution]')", 'the fix sheet');
  await app.type('.sheet textarea[name="resolution"]', 'Replaced patch cord at closure C-17');
  await app.click('.sheet button[type="submit"]');
  await toast(app, 'Marked fixed.');
  assert.deepEqual(find('PATCH', '/api/tickets/t1/status').map(json), [
    { status: 'ACKNOWLEDGED' },
    { status: 'RESOLVED', resolution: 'Replaced patch cord at closure C-17' },
  ]);
  await app.until("location.hash === '#/jobs' && document.querySelector('nav.tabs a.on')", 'the jobs list again');
  assert.equal(
    await app.run('return document.querySelector(\'a.row[href="#/ticket?id=t1"]\');'),
    null,
    'the fixed job left the list',
  );
});

test('support finds a customer, calls them and records a cash receipt', async () => {
  const token = await signIn('support@acme.test');
  await app.click('nav.tabs a[href="#/customers"]');
  await app.until("document.querySelector('#sf input[name=q]')", 'the search field');
  await app.type('#sf input[name="q"]', 'wairimu');
  await app.until("document.querySelector('#res a.row')", 'a search hit');
  const search = find('GET', '/api/subscribers/search?query=wairimu');
  assert.equal(search.length, 1, 'one search once typing paused');
  assert.deepEqual([search[0].headers.authorization, search[0].headers['x-tenant-code']], [`Bearer ${token}`, 'ACME']);
  const hits = await app.run(
    "return [...document.querySelectorAll('#res a.row')].map((a) => [a.getAttribute('href'), a.querySelector('b').textContent]);",
  );
  assert.deepEqual(hits, [['#/customer?id=s-1002', 'Joy Wairimu']]);

  await app.click('#res a.row');
  await app.until("document.querySelector('#cash')", 'the customer screen');
  await app.click('button[data-url^="tel:"]');
  await eventually(() => run.opened().includes('tel:0712345789'), 'the call handed to the desktop');

  await app.click('#cash');
  await app.until("document.querySelector('.sheet input[name=amount]')", 'the cash sheet');
  await app.type('.sheet input[name="amount"]', '1500');
  await app.type('.sheet input[name="ref"]', 'RCP-0042');
  await app.click('.sheet button[type="submit"]');
  await toast(app, 'Recorded.');
  const [paid, ...more] = find('POST', '/api/payments/manual');
  assert.equal(more.length, 0);
  assert.deepEqual(json(paid), { subscriberId: 's-1002', amount: 1500, providerRef: 'RCP-0042', provider: 'CASH' });
  assert.equal(paid.headers.authorization, `Bearer ${token}`);
  assert.equal(paid.headers['content-type'], 'application/json');
});
