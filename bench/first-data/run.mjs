#!/usr/bin/env node
// First data on a signed-in start: the test build (build-automation/, WebKitWebDriver)
// reaches the stand-in service through a loopback TCP proxy that holds every chunk
// 100 ms each way, and the first chunk of a new connection one round trip more (the
// TCP handshake that loopback does not pay). Each round launches the app three ways,
// interleaved:
//   no delay                 what the start costs without distance: web process, page, service
//   100 ms, connection ahead the session mark is there: the host connects at process start
//   100 ms, nothing ahead    the mark removed: the connection waits for the page's first call
// Times are taken at the service: the arrival of the request for the Jobs screen's data,
// plus the answer's way back, counted from the launch and from the entry document's
// start (performance.timeOrigin), which leaves out how long the driver and the web
// process took to come up; the ratios use the latter. The floor is the no-delay time plus one
// round trip for each request up to that one (the start asks for the permission codes,
// then for the Jobs data, one after the other): what no client could beat.
//   node bench/first-data/run.mjs [ROUNDS]   (build first: bash tools/webdriver-tests.sh
//                                             builds build-automation/, or see run-all.sh)
import { rmSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { startRun } from '../../tests/webdriver/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 10);
const DELAY_MS = 100;
// The technician's Jobs screen draws from this answer.
const JOBS_DATA = '/api/tickets/technician-dashboard';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The wall clock in ms with a fraction, comparable with the page's performance.timeOrigin.
const now = () => performance.timeOrigin + performance.now();

/** A TCP proxy on 127.0.0.1 to `target.port`, holding data `delay.ms` each way. */
function startDelayProxy(target, delay) {
  const server = net.createServer((client) => {
    delay.accepted.push(now());
    const upstream = net.connect(target.port, '127.0.0.1');
    const ms = delay.ms;
    let first = true;
    const pass = (from, to, extra) => {
      from.on('data', (chunk) => {
        const wait = ms + (extra && first ? 2 * ms : 0);
        first = false;
        if (ms === 0) to.write(chunk);
        else setTimeout(() => to.destroyed || to.write(chunk), wait);
      });
      from.on('end', () => setTimeout(() => to.end(), ms));
      from.on('error', () => to.destroy());
      from.on('close', () => setTimeout(() => to.destroy(), ms + 10));
    };
    pass(client, upstream, true);
    pass(upstream, client, false);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ port: server.address().port, close: () => server.close() })),
  );
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function main() {
  const target = { port: 0 };
  const delay = { ms: 0, accepted: [] };
  const proxy = await startDelayProxy(target, delay);
  const run = await startRun({ environment: { NVT_TEST_SERVICE_ORIGIN: `https://127.0.0.1:${proxy.port}` } });
  target.port = Number(new URL(run.service.origin).port);
  const arrivals = [];
  run.intercept = (request) => {
    arrivals.push({ t: now(), path: request.path, method: request.method });
    return undefined;
  };
  const mark = path.join(run.dataDir, 'service-session');
  try {
    // Once: sign in as a technician, so that every launch after starts signed in.
    const first = await run.launch();
    await first.until("document.querySelector('#lf')", 'the sign-in form');
    await first.type('#lf input[name="tenant"]', 'ACME');
    await first.type('#lf input[name="email"]', 'tech@acme.test');
    await first.type('#lf input[name="password"]', 'vexa');
    await first.click('#lf button[type="submit"]');
    await first.until("document.querySelector('nav.tabs a.on')", 'the first tab');
    await sleep(1000);
    await run.quit(first);

    const ways = [
      { name: 'no delay', ms: 0, ahead: true },
      { name: `${DELAY_MS} ms each way, connection ahead`, ms: DELAY_MS, ahead: true },
      { name: `${DELAY_MS} ms each way, nothing ahead`, ms: DELAY_MS, ahead: false },
    ];
    const times = new Map(ways.map((w) => [w.name, []]));
    const launches = new Map(ways.map((w) => [w.name, []]));
    const chains = [];
    for (let round = 0; round < ROUNDS; round++) {
      for (let k = 0; k < ways.length; k++) {
        const way = ways[(k + round) % ways.length];
        delay.ms = way.ms;
        if (!way.ahead) rmSync(mark, { force: true });
        arrivals.length = 0;
        delay.accepted.length = 0;
        const start = now();
        const app = await run.launch();
        await app.until("document.querySelector('nav.tabs a.on') && !document.querySelector('.spin')", 'Jobs');
        await sleep(500 + 2 * way.ms); // the Jobs data's request has arrived
        const seen = arrivals.filter((a) => a.t > start && a.method !== 'HEAD');
        const jobs = seen.findIndex((a) => a.path.startsWith(JOBS_DATA));
        if (jobs < 0) throw new Error(`${way.name}: the start did not ask for the Jobs data`);
        const chain = seen.slice(0, jobs + 1);
        if (process.env.NVT_BENCH_TRACE) {
          console.error(
            way.name,
            arrivals.filter((a) => a.t > start).map((a) => `${(a.t - start).toFixed(0)} ${a.method} ${a.path}`),
            delay.accepted.map((t) => (t - start).toFixed(0)),
          );
        }
        // From the entry document's start: the launch itself (the driver, the process, the
        // web process) varies by hundreds of ms from one launch to the next.
        const documentStart = await app.run('return performance.timeOrigin;');
        if (process.env.NVT_BENCH_TRACE) console.error('document start after launch', documentStart - start);
        times.get(way.name).push(chain.at(-1).t - documentStart + way.ms);
        launches.get(way.name).push(chain.at(-1).t - start + way.ms);
        if (way.ms === 0) chains.push(chain.length);
        await run.quit(app);
      }
    }
    const requests = median(chains);
    const floor = median(times.get('no delay')) + requests * 2 * DELAY_MS;
    const cell = (v, width) => (typeof v === 'number' ? v.toFixed(width === 9 ? 2 : 0) : v).padStart(width);
    console.log(
      `${'start'.padEnd(40)} ${'from launch'.padStart(12)} ${'from page'.padStart(10)} ${'vs floor'.padStart(9)}`,
    );
    for (const way of ways) {
      const ms = median(times.get(way.name));
      console.log(
        `${way.name.padEnd(40)} ${cell(median(launches.get(way.name)), 12)} ${cell(ms, 10)} ${cell(ms / floor, 9)}`,
      );
    }
    console.log(`${'floor'.padEnd(40)} ${cell('-', 12)} ${cell(floor, 10)} ${cell(1, 9)}`);
    console.log(
      `(medians of ${ROUNDS} launches each, signed in as a technician; the Jobs data is request ${requests}` +
        ` of the start, in a row; floor = no delay + ${requests} x ${2 * DELAY_MS} ms; goal: connection ahead at most 1.20)`,
    );
  } finally {
    await run.close();
    proxy.close();
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
