#!/usr/bin/env node
// What the outbox costs a field action on a healthy connection: a note sent through the
// outbox (stored, sent, removed: two committed IndexedDB transactions and a read of the
// waiting entries) against the same request made bare, in Chromium, against the stand-in
// service through the development server on loopback. The two kinds take turns, after an
// untimed warm-up; the figures to compare are the medians. The goal is at most 5 ms
// median over the bare request.
//   node bench/outbox/run.mjs [RUNS=200]
// What the relay's rule for changes costs per request (a change takes a kept connection
// only when it carried something in the last 2 s) is printed by build/bench/relay_bench.
import { startFakeService } from '../../tools/fake-service.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { launchBrowser } from '../../tests/browser/browser.mjs';

const RUNS = Number(process.argv[2] ?? 200);
const GOAL_MS = 5;

/** Runs in the page: times `runs` bare notes and `runs` notes through the outbox, taking turns. */
async function measure(runs) {
  const { api } = await import('/api.js');
  const { act } = await import('/lib/outbox.js');
  const ticket = 't2';
  const bare = async (i) => api.comment(ticket, `bare ${i}`, true);
  const through = async (i) => {
    const how = await act(ticket, 'note', { text: `outbox ${i}` });
    if (how !== 'sent') throw new Error(`an action on a healthy connection was ${how}`);
  };
  for (let i = 0; i < 20; i++) {
    await bare(-i);
    await through(-i);
  }
  const times = { bare: [], through: [] };
  for (let i = 0; i < runs; i++) {
    // Which goes first alternates, so neither always follows the other's garbage.
    const order = i % 2 ? ['bare', 'through'] : ['through', 'bare'];
    for (const kind of order) {
      const t0 = performance.now();
      await (kind === 'bare' ? bare(i) : through(i));
      times[kind].push(performance.now() - t0);
    }
  }
  return times;
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

const fake = await startFakeService({ port: 0 });
const server = await startDevServer({ service: fake.origin });
const browser = await launchBrowser();
try {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForSelector('#lf');
  await page.fill('input[name="tenant"]', 'acme');
  await page.fill('input[name="email"]', 'tech@acme.test');
  await page.fill('input[name="password"]', 'vexa');
  await page.click('#lf button[type="submit"]');
  await page.waitForSelector('.dark-head');
  const times = await page.evaluate(`(${measure})(${RUNS})`);
  const bare = quantile(times.bare, 0.5);
  const through = quantile(times.through, 0.5);
  console.log(`outbox action cost, Chromium, ${RUNS} notes each over loopback (stand-in service, development server)`);
  for (const kind of ['bare', 'through']) {
    const xs = times[kind];
    console.log(
      `  ${kind === 'bare' ? 'bare request ' : 'through outbox'}  median ${quantile(xs, 0.5).toFixed(2)} ms` +
        `  p90 ${quantile(xs, 0.9).toFixed(2)} ms  min ${Math.min(...xs).toFixed(2)} ms`,
    );
  }
  const over = through - bare;
  console.log(
    `  the outbox adds ${over.toFixed(2)} ms median (ratio ${(through / bare).toFixed(2)}); ` +
      `goal at most ${GOAL_MS} ms: ${over <= GOAL_MS ? 'met' : 'NOT met'}`,
  );
  await context.close();
} finally {
  await browser.close();
  await server.close();
  await fake.close();
}
