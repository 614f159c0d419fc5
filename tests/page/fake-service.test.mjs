// The fake Norvane service over real HTTP(S) on loopback: sign-in, bearer tokens that
// expire and renew, the company header, uploads, and the page's backend client talking
// to it through the development server.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import https from 'node:https';
import { fileURLToPath } from 'node:url';
import { startFakeService } from '../../tools/fake-service.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

/** One request to the service; answers { status, body } with the body parsed when it is JSON. */
async function call(origin, method, route, { token, tenant = 'ACME', body, headers = {} } = {}) {
  const h = { Accept: 'application/json', ...headers };
  if (token) h.Authorization = 'Bearer ' + token;
  if (tenant) h['X-Tenant-Code'] = tenant;
  const init = { method, headers: h };
  if (body !== undefined) {
    if (body instanceof FormData) init.body = body;
    else {
      init.body = JSON.stringify(body);
      h['Content-Type'] = 'application/json';
    }
  }
  const res = await fetch(origin + route, init);
  const text = await res.text();
  let parsed = text;
  try {
    parsed = JSON.parse(text);
  } catch {
    /* kept as text */
  }
  return { status: res.status, body: parsed };
}

const signIn = (origin, email = 'tech@acme.test', extra = {}) =>
  call(origin, 'POST', '/api/auth/login', { body: { tenantCode: 'ACME', email, password: 'vexa', ...extra } });

describe('fake service over HTTP', () => {
  let service;
  before(async () => {
    service = await startFakeService();
  });
  after(() => service.close());

  test('listens on loopback only', () => {
    assert.match(service.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
  });

  test('sign-in issues a token that opens the other routes', async () => {
    const r = await signIn(service.origin);
    assert.equal(r.status, 200);
    assert.equal(r.body.success, undefined, 'sign-in answers a bare record');
    assert.deepEqual(
      [r.body.tenantCode, r.body.companyName, r.body.fullName, r.body.role, r.body.expiresIn, r.body.email],
      ['ACME', 'Acme Fibre', 'Victor Omondi', 'Tech', 604800000, 'tech@acme.test'],
    );
    assert.equal(r.body.permissions.length, 9);
    assert.match(r.body.token, /^fk_[0-9a-f]{48}$/);
    const day = await call(service.origin, 'GET', '/api/tickets/technician-dashboard', { token: r.body.token });
    assert.equal(day.status, 200);
    assert.deepEqual(
      day.body.data.jobs.map((j) => j.id),
      ['t1', 't2'],
    );
    const again = await signIn(service.origin);
    assert.notEqual(again.body.token, r.body.token);
  });

  test('each token keeps the role it signed in with', async () => {
    const tech = (await signIn(service.origin, 'tech@acme.test')).body.token;
    const admin = (await signIn(service.origin, 'owner@acme.test')).body.token;
    const perms = async (token) =>
      (await call(service.origin, 'GET', '/api/auth/permissions', { token })).body.permissions.length;
    assert.deepEqual([await perms(tech), await perms(admin), await perms(tech)], [9, 24, 9]);
    const extend = async (token) =>
      (await call(service.origin, 'POST', '/api/subscriptions/sub-1/quick-extend', { token, body: { daysGranted: 1 } }))
        .body.data.pendingApproval;
    assert.deepEqual([await extend(admin), await extend(tech)], [false, true]);
  });

  test('a missing, unknown or malformed token gets 401', async () => {
    for (const headers of [
      {},
      { Authorization: 'Bearer fk_nope' },
      { Authorization: 'Basic abc' },
      { Authorization: 'Bearer' },
    ]) {
      const r = await call(service.origin, 'GET', '/api/dashboard/summary', { headers });
      assert.equal(r.status, 401, JSON.stringify(headers));
    }
  });

  test('sign-in refusals', async () => {
    const cases = [
      [{ password: 'wrong' }, 'ACME', 401],
      [{ email: '' }, 'ACME', 401],
      [{ tenantCode: 'NOPE' }, 'NOPE', 404],
      [{}, 'OTHER', 400],
      [{}, '', 400],
    ];
    for (const [extra, tenant, status] of cases) {
      const r = await call(service.origin, 'POST', '/api/auth/login', {
        tenant,
        body: { tenantCode: 'ACME', email: 'a@acme.test', password: 'vexa', ...extra },
      });
      assert.equal(r.status, status, JSON.stringify([extra, tenant]));
      assert.equal(r.body.token, undefined);
    }
  });

  test("the company header is required and must be the token's company", async () => {
    const token = (await signIn(service.origin)).body.token;
    assert.equal((await call(service.origin, 'GET', '/api/dashboard/summary', { token, tenant: '' })).status, 400);
    const other = await call(service.origin, 'GET', '/api/dashboard/summary', { token, tenant: 'OTHER' });
    assert.deepEqual([other.status, other.body.success], [403, false]);
    assert.equal((await call(service.origin, 'GET', '/api/dashboard/summary', { token })).status, 200);
  });

  test('the company look-up is public', async () => {
    const r = await call(service.origin, 'GET', '/api/public/tenant-info?tenantCode=ACME');
    assert.deepEqual([r.status, r.body.data.tenantCode, r.body.data.companyName], [200, 'ACME', 'Acme Fibre']);
    assert.equal(
      (await call(service.origin, 'GET', '/api/public/tenant-info?tenantCode=NOPE', { tenant: 'NOPE' })).status,
      404,
    );
  });

  test('routes, mutations and refusals come from the demo backend', async () => {
    const token = (await signIn(service.origin, 'support@acme.test')).body.token;
    const made = await call(service.origin, 'POST', '/api/tickets', {
      token,
      body: { subject: 'Dark ONU', subscriberId: 's-1001' },
    });
    assert.deepEqual(
      [made.status, made.body.message, made.body.data.subscriberName],
      [200, 'Ticket created', 'Felix Barasa'],
    );
    const list = await call(service.origin, 'GET', '/api/tickets?size=50', { token });
    assert.equal(list.body.data.content[0].id, made.body.data.id);
    const missing = await call(service.origin, 'GET', '/api/tickets/meta', { token });
    assert.deepEqual([missing.status, missing.body.message], [404, 'Not found']);
    const unknown = await call(service.origin, 'GET', '/api/unknown', { token });
    assert.equal(unknown.status, 404);
    const bad = await fetch(service.origin + '/api/tickets', {
      method: 'POST',
      body: '{nope',
      headers: { Authorization: 'Bearer ' + token, 'X-Tenant-Code': 'ACME', 'Content-Type': 'application/json' },
    });
    assert.equal(bad.status, 400);
  });

  test('an upload needs a file part', async () => {
    const token = (await signIn(service.origin)).body.token;
    const form = new FormData();
    form.append('file', new Blob([new Uint8Array([0xff, 0xd8])], { type: 'image/jpeg' }), 'a.jpg');
    const ok = await call(service.origin, 'POST', '/api/tickets/t1/attachments', { token, body: form });
    assert.deepEqual([ok.status, ok.body.data], [200, { id: 'f1', fileName: 'photo.jpg' }]);
    const wrong = new FormData();
    wrong.append('photo', new Blob(['x']), 'a.jpg');
    assert.equal(
      (await call(service.origin, 'POST', '/api/tickets/t1/attachments', { token, body: wrong })).status,
      400,
    );
    const anon = await call(service.origin, 'POST', '/api/tickets/t1/attachments', { body: form });
    assert.equal(anon.status, 401);
    const two = new FormData();
    two.append('file', new Blob(['a'], { type: 'image/jpeg' }), 'a.jpg');
    two.append('file', new Blob(['b'], { type: 'image/jpeg' }), 'b.jpg');
    const refused = await call(service.origin, 'POST', '/api/tickets/t1/attachments', { token, body: two });
    assert.deepEqual([refused.status, refused.body.message], [400, 'One file per upload.']);
    // The one part's name, type and size are kept on the ticket.
    const kept = (await call(service.origin, 'GET', '/api/tickets/t1', { token })).body.data.attachments;
    assert.deepEqual(
      kept.map(({ fileName, contentType, size }) => [fileName, contentType, size]),
      [['a.jpg', 'image/jpeg', 2]],
    );
  });

  test('refresh renews a valid token; an expired one is refused everywhere', async () => {
    const first = (await signIn(service.origin)).body.token;
    const renewed = await call(service.origin, 'POST', '/api/auth/refresh', { token: first });
    assert.equal(renewed.status, 200);
    assert.notEqual(renewed.body.token, first);
    assert.deepEqual([renewed.body.expiresIn, renewed.body.permissions.length], [604800000, 9]);
    const second = renewed.body.token;
    assert.equal((await call(service.origin, 'GET', '/api/auth/permissions', { token: second })).status, 200);
    service.expireAll();
    for (const token of [first, second]) {
      assert.equal((await call(service.origin, 'GET', '/api/auth/permissions', { token })).status, 401);
      assert.equal((await call(service.origin, 'POST', '/api/auth/refresh', { token })).status, 401);
    }
  });
});

test('tokens expire after their lifetime', async () => {
  const service = await startFakeService({ tokenLifetimeMs: 300 });
  try {
    const r = await signIn(service.origin);
    assert.equal(r.body.expiresIn, 300);
    assert.equal((await call(service.origin, 'GET', '/api/auth/permissions', { token: r.body.token })).status, 200);
    await new Promise((done) => setTimeout(done, 350));
    assert.equal((await call(service.origin, 'GET', '/api/auth/permissions', { token: r.body.token })).status, 401);
  } finally {
    await service.close();
  }
});

test('seed changes the sample data of one service', async () => {
  const service = await startFakeService({
    seed: (data) => {
      data.tickets[0].subject = '<b>seeded</b>';
    },
  });
  try {
    const token = (await signIn(service.origin)).body.token;
    const day = await call(service.origin, 'GET', '/api/tickets/technician-dashboard', { token });
    assert.equal(day.body.data.jobs[0].subject, '<b>seeded</b>');
  } finally {
    await service.close();
  }
});

test('serves HTTPS with a given key and certificate', async (t) => {
  const dir = mkdtempSync(path.join(tmpdir(), 'fake-tls-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  try {
    execFileSync(
      'openssl',
      [
        'req',
        '-x509',
        '-newkey',
        'ec',
        '-pkeyopt',
        'ec_paramgen_curve:prime256v1',
        '-nodes',
        '-keyout',
        path.join(dir, 'key.pem'),
        '-out',
        path.join(dir, 'cert.pem'),
        '-days',
        '1',
        '-subj',
        '/CN=127.0.0.1',
        '-addext',
        'subjectAltName=IP:127.0.0.1',
      ],
      { stdio: 'ignore' },
    );
  } catch {
    t.skip('openssl is not available');
    return;
  }
  const key = readFileSync(path.join(dir, 'key.pem'));
  const cert = readFileSync(path.join(dir, 'cert.pem'));
  const service = await startFakeService({ tls: { key, cert } });
  try {
    assert.match(service.origin, /^https:\/\/127\.0\.0\.1:\d+$/);
    const body = JSON.stringify({ tenantCode: 'ACME', email: 'sales@acme.test', password: 'vexa' });
    const answer = await new Promise((resolve, reject) => {
      const req = https.request(
        service.origin + '/api/auth/login',
        {
          method: 'POST',
          ca: cert,
          headers: {
            'Content-Type': 'application/json',
            'X-Tenant-Code': 'ACME',
            'Content-Length': Buffer.byteLength(body),
          },
        },
        (res) => {
          let text = '';
          res.setEncoding('utf8');
          res.on('data', (c) => {
            text += c;
          });
          res.on('end', () => resolve({ status: res.statusCode, body: JSON.parse(text) }));
        },
      );
      req.on('error', reject);
      req.end(body);
    });
    assert.deepEqual([answer.status, answer.body.role], [200, 'Sales']);

    // The development server forwards to an HTTPS service as well (without checking it here).
    const dev = await startDevServer({ service: service.origin, insecure: true });
    try {
      const res = await fetch(dev.url + 'api/api/public/tenant-info?tenantCode=ACME', {
        headers: { 'X-Tenant-Code': 'ACME' },
      });
      assert.equal(res.status, 200);
      assert.equal((await res.json()).data.companyName, 'Acme Fibre');
    } finally {
      await dev.close();
    }
  } finally {
    await service.close();
  }
});

describe('the backend client through the development server', () => {
  let service;
  let dev;
  let client;
  const realFetch = globalThis.fetch;

  before(async () => {
    service = await startFakeService();
    dev = await startDevServer({ service: service.origin });
    // The page asks its own origin; in Node there is none, so relative URLs go to the dev server.
    globalThis.fetch = (url, init) =>
      realFetch(typeof url === 'string' && url.startsWith('/') ? dev.url + url.slice(1) : url, init);
    delete globalThis.__hostBridge;
    client = await import(new URL('../../web/api.js', import.meta.url).href + '?through-dev-server');
  });
  after(async () => {
    globalThis.fetch = realFetch;
    client?.setSession(null);
    await dev?.close();
    await service?.close();
  });

  test('sign-in, token, refresh, upload, and a 401 once the token has expired', async () => {
    const { api, setSession, ApiError } = client;
    // A refused password is said in the service's words, and is no lost session.
    await assert.rejects(api.login('ACME', 'tech@acme.test', 'nope'), {
      status: 401,
      kind: 'status',
      message: 'Wrong email or password.',
    });
    const me = await api.login('ACME', 'tech@acme.test', 'vexa');
    assert.equal(me.companyName, 'Acme Fibre');
    setSession({ token: me.token, tenant: me.tenantCode });

    const day = await api.techDashboard();
    assert.deepEqual([day.openJobs, day.jobs.map((j) => j.ticketNumber)], [2, ['T-2291', 'T-2290']]);
    assert.deepEqual(
      (await api.tickets({ unassignedOnly: true, openOnly: true })).content.map((t) => t.id),
      ['t3', 't4'],
    );
    assert.deepEqual(
      (await api.search('SF 1004')).map((s) => s.id),
      ['s-1004'],
    );
    assert.deepEqual(await api.attach('t1', 'site.jpg', 'image/jpeg', Buffer.from('jpeg').toString('base64')), {
      id: 'f1',
      fileName: 'photo.jpg',
    });
    await assert.rejects(api.ticketMeta(), { status: 404, message: 'Not found' });

    const renewed = await api.refresh();
    assert.notEqual(renewed.token, me.token);
    setSession({ token: renewed.token, tenant: 'ACME' });
    assert.equal((await api.permissions()).permissions.length, 9);

    service.expireAll();
    await assert.rejects(
      api.summary(),
      (e) => e instanceof ApiError && e.status === 401 && e.message === 'Please sign in again.',
    );
    await assert.rejects(api.refresh(), { status: 401 });
  });

  test('an unreachable service reads as no connection', async () => {
    const down = await startDevServer({ service: 'http://127.0.0.1:9' });
    const saved = globalThis.fetch;
    globalThis.fetch = (url, init) => realFetch(down.url + url.slice(1), init);
    try {
      // The development server drops the page's connection, as the host relay fails its call.
      await assert.rejects(client.api.summary(), { status: 0, message: "Can't reach Norvane. Check your connection." });
    } finally {
      globalThis.fetch = saved;
      await down.close();
    }
  });
});

test('the command line prints the origin and serves', async (t) => {
  const child = spawn(
    process.execPath,
    [path.join(ROOT, 'tools', 'fake-service.mjs'), '--port', '0', '--token-ms', '60000'],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  t.after(() => {
    if (child.exitCode === null) child.kill();
  });
  const origin = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const line = out.split('\n')[0];
      if (out.includes('\n')) resolve(line.trim());
    });
    child.once('exit', (code) => reject(new Error('exited with ' + code)));
  });
  assert.match(origin, /^http:\/\/127\.0\.0\.1:\d+$/);
  const r = await signIn(origin);
  assert.deepEqual([r.status, r.body.expiresIn], [200, 60000]);
  child.kill();
});
