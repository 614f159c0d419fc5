// The stand-in service's bad network: each fate does what it says to the request and to
// what the service applies, and nothing of it happens unless asked for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startFakeService } from '../../tools/fake-service.mjs';

/** Signs in as the technician; answers the token. */
async function signIn(origin) {
  const res = await fetch(origin + '/api/auth/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tenant-Code': 'ACME' },
    body: JSON.stringify({ tenantCode: 'ACME', email: 'tech@acme.test', password: 'vexa' }),
  });
  return (await res.json()).token;
}

/** One note on t2, on a connection of its own; answers its status, or 'cut' when no whole answer came. */
function note(origin, token, text, { abortAfterMs = null } = {}) {
  return new Promise((resolve) => {
    const body = JSON.stringify({ body: text, isInternal: true });
    const req = http.request(
      `${origin}/api/tickets/t2/comments`,
      {
        method: 'POST',
        agent: false,
        headers: {
          'Content-Type': 'application/json',
          'X-Tenant-Code': 'ACME',
          Authorization: 'Bearer ' + token,
          'Content-Length': Buffer.byteLength(body),
        },
      },
      (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
        res.on('aborted', () => resolve('cut'));
        res.on('error', () => resolve('cut'));
      },
    );
    req.on('error', () => resolve('cut'));
    if (abortAfterMs != null) setTimeout(() => req.destroy(), abortAfterMs);
    req.end(body);
  });
}

test('each fate of the bad network: delayed, cut before or after applying, refused; none by default', async () => {
  const fates = [];
  const fake = await startFakeService({ port: 0, chaos: ({ method }) => (method === 'POST' ? fates.shift() : null) });
  try {
    const token = await signIn(fake.origin);
    const texts = () => (fake.data.comments.t2 || []).map((c) => c.body);
    const before = texts().length;
    const cases = [
      [{ cut: 'before' }, {}, 'cut', false],
      [{ cut: 'after' }, {}, 'cut', true],
      [{ refuse: [503, 'Busy.'] }, {}, 503, false],
      [{ delayMs: 300 }, {}, 200, true],
      // The client gave up during the delay: the request never arrived whole.
      [{ delayMs: 400 }, { abortAfterMs: 100 }, 'cut', false],
      [undefined, {}, 200, true],
    ];
    for (const [fate, how, answer, applied] of cases) {
      fates.push(fate);
      const text = `fate ${JSON.stringify(fate)}`;
      const t0 = Date.now();
      assert.equal(await note(fake.origin, token, text, how), answer, text);
      if (fate?.delayMs && answer === 200) assert.ok(Date.now() - t0 >= fate.delayMs, `${text}: late`);
      await new Promise((r) => setTimeout(r, fate?.delayMs ?? 50));
      assert.equal(texts().includes(text), applied, `${text}: applied`);
    }
    assert.equal(texts().length, before + 3);
  } finally {
    await fake.close();
  }
  const calm = await startFakeService({ port: 0 });
  try {
    assert.equal(await note(calm.origin, await signIn(calm.origin), 'plain'), 200);
    assert.deepEqual(calm.applied, [['POST', '/api/tickets/t2/comments']]);
  } finally {
    await calm.close();
  }
});
