// The host's own guarantees, met through the running executable: links handed to the
// desktop, answers for a document that was reloaded, and the content policy and
// navigation lock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, startRun } from './harness.mjs';

let run;
let app;
before(async () => {
  run = await startRun();
  app = await run.launch();
});
after(async () => {
  await run?.close();
});

test("openLink hands allowed links to the desktop's handler and nothing else", async () => {
  const cases = [
    ['mailto:support@acme.test?subject=Site%20visit', 'ok'],
    ['tel:+254700000001', 'ok'],
    ['geo:-1.28638,36.81722', 'ok'],
    ['https://maps.example.test/dir/?api=1', 'ok'],
    ['http://maps.example.test/', 'refused'],
    ['file:///etc/passwd', 'refused'],
    ['/etc/passwd', 'refused'],
  ];
  const outcomes = await app.runAsync(
    `
    const out = [];
    for (const url of arguments[0]) {
      // The host lets one link a second reach the desktop.
      if (out.length) await new Promise((r) => setTimeout(r, 1100));
      try { await __hostBridge.openLink(url); out.push('ok'); } catch { out.push('refused'); }
    }
    return out;`,
    cases.map(([url]) => url),
  );
  assert.deepEqual(outcomes, { ok: cases.map(([, want]) => want) });
  const allowed = cases.filter(([, want]) => want === 'ok').map(([url]) => url);
  const opened = await eventually(
    () => (run.opened().length >= allowed.length ? run.opened() : null),
    'the link handler to record every allowed link',
  );
  assert.deepEqual(opened.sort(), allowed.sort());
});

test('a reload while a relay call is in flight drops the old answer', async () => {
  const held = new Map();
  run.intercept = (r) => {
    const m = /[?&]query=(\w+)/.exec(r.path);
    if (!m) return undefined;
    return new Promise((release) =>
      held.set(m[1], () => release({ status: 200, body: JSON.stringify({ query: m[1] }) })),
    );
  };
  const call = (query) => `window.__answers = [];
    __hostBridge.runCommand('api', { method: 'GET', path: '/api/subscribers/search?query=${query}', headers: {} })
      .then((v) => __answers.push(JSON.parse(v.body).query), (e) => __answers.push('error: ' + e));
    return 1;`;
  try {
    await app.run(call('old'));
    await eventually(() => held.has('old'), 'the first call to reach the service');
    await app.refresh();
    await app.until("document.querySelector('#app > .screen')", 'the reloaded page');
    await app.run(call('new'));
    await eventually(() => held.has('new'), 'the second call to reach the service');

    held.get('old')();
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await app.run('return __answers;'), [], "the old document's answer never reaches the new one");
    held.get('new')();
    assert.deepEqual(await app.until('__answers.length && __answers', 'the new answer'), ['new']);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await app.run('return __answers;'), ['new']);
  } finally {
    run.intercept = null;
    for (const release of held.values()) release();
  }
});

test('the page reaches no other origin: fetch is blocked, navigation stays in the app', async () => {
  const origin = run.service.origin;
  const start = await app.url();
  assert.match(start, /^nvt:\/\/app\//);
  const mark = run.requests.length;

  const fetched = await app.runAsync(
    `
    try { await fetch(arguments[0] + '/api/public/tenant-info?tenantCode=ACME'); return 'reached'; }
    catch (e) { return e.name; }`,
    origin,
  );
  assert.deepEqual(fetched, { ok: 'TypeError' });

  // A script's navigation, a link followed, a form sent and a frame: none leaves the app.
  await app.run(`location.href = arguments[0] + '/by-location';`, origin);
  await new Promise((r) => setTimeout(r, 500));
  await app.run(
    `const a = document.createElement('a'); a.href = arguments[0] + '/by-link'; a.textContent = 'away';
    a.id = 'away'; document.body.append(a); return 1;`,
    origin,
  );
  await app.click('#away');
  await app.run(
    `const f = document.createElement('form'); f.method = 'post'; f.action = arguments[0] + '/by-form';
    document.body.append(f); f.submit(); return 1;`,
    origin,
  );
  await app.run(
    `const i = document.createElement('iframe'); i.src = arguments[0] + '/by-frame';
    document.body.append(i); return 1;`,
    origin,
  );
  await new Promise((r) => setTimeout(r, 1000));

  assert.equal(await app.url(), start);
  assert.equal(await app.run('return typeof __hostBridge.runCommand;'), 'function');
  assert.deepEqual(
    run.requests.slice(mark).map((r) => r.path),
    [],
    'nothing reached the other origin',
  );
});
