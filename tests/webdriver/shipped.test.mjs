// The shipped build, started by the same driver in the same way, allows no automation:
// it runs, but no session ever reaches it. The test build, right after, is driven.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { capabilities, startRun } from './harness.mjs';

const SHIPPED = process.env.NVT_SHIPPED_BUILD || fileURLToPath(new URL('../../build/norvane-team', import.meta.url));

let run;
before(async () => {
  run = await startRun();
});
after(async () => {
  await run?.close();
});

test('the shipped build gives a WebDriver client no session; the test build does', async () => {
  assert.ok(existsSync(SHIPPED), `no shipped build at ${path.relative(process.cwd(), SHIPPED)}`);
  const asked = await fetch(`${run.base}/session`, {
    method: 'POST',
    body: JSON.stringify({ capabilities: { alwaysMatch: capabilities(SHIPPED) } }),
    signal: AbortSignal.timeout(8000),
  }).then(
    (r) => `answered ${r.status}`,
    (e) => e.name,
  );
  const running = run.appProcesses();
  assert.equal(asked, 'TimeoutError', 'no session was made');
  assert.equal(running.length, 1, 'the shipped app started and is still running');
  process.kill(running[0].pid, 'SIGTERM');

  const app = await run.launch();
  assert.equal(await app.title(), 'Rodorav Avav');
  assert.match(await app.url(), /^nvt:\/\/app\/index\.html/);
  await run.quit(app);
});
