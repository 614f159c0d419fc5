#!/usr/bin/env node
// List drawing benchmark: the ticket queue, the customer search results, the Sales
// screen's open leads and the requests waiting for approval, each of 50 and of 500
// demo-shaped rows, from rows in hand (no demo delay, no request) to the list in the
// document, in Chromium and in the app's own WebKitGTK web view (under Xvfb). Prints the
// medians, as shipped and with every row laid out in full as before (taken in turn in the
// same run).
//   node bench/ticket-list/run.mjs [RUNS] [LIST...]   (build first: bash tools/build.sh)
// LIST is any of tickets, customers, leads, approvals; all four when none is named.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSession } from '../../tests/browser/browser.mjs';
import { measureList } from './measure.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SIZES = [50, 500];
const RUNS = Number(process.argv[2] ?? 30);
const ALL = ['tickets', 'customers', 'leads', 'approvals'];
const NAMES = process.argv.length > 3 ? process.argv.slice(3) : ALL;
for (const name of NAMES) if (!ALL.includes(name)) throw new Error(`no list called ${name}; lists: ${ALL.join(', ')}`);
const ARGS = [NAMES, SIZES, RUNS].map((a) => JSON.stringify(a)).join(', ');
const FRAME_MS = 16;
const LONG_MS = 50;

async function inChromium() {
  const session = await startSession();
  try {
    const context = await session.browser.newContext({ viewport: { width: 420, height: 860 } });
    const page = await context.newPage();
    await page.goto(session.url);
    await page.waitForSelector('#lf');
    const result = await page.evaluate(`(${measureList})(${ARGS})`);
    await context.close();
    return result;
  } finally {
    await session.close();
  }
}

function inWebView() {
  execFileSync('cmake', ['--build', 'build', '--target', 'nvt-list-bench'], { cwd: ROOT, stdio: 'ignore' });
  const dir = mkdtempSync(path.join(tmpdir(), 'nvt-list-'));
  try {
    const script = path.join(dir, 'measure.js');
    writeFileSync(script, `return JSON.stringify(await (${measureList})(${ARGS}));`);
    const run = spawnSync(
      path.join(ROOT, 'tools/with-display.sh'),
      ['dbus-run-session', '--', path.join(ROOT, 'build/bench/ticket-list/nvt-list-bench'), script],
      { encoding: 'utf8' },
    );
    if (run.status !== 0) throw new Error(`web view run failed: ${run.stderr}`);
    const answer = JSON.parse(run.stdout.trim().split('\n').at(-1));
    // A JSON text inside the JSON text the web view hands back.
    const result = typeof answer === 'string' ? JSON.parse(answer) : answer;
    if (result.error) throw new Error(result.error);
    return result;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const ms = (v) => v.toFixed(2).padStart(8);

// One line per list, way and size; bench/run-all.sh reads the figures by column.
function report(engine, r) {
  console.log(`${engine} (clock step ${r.timerStepMs.toFixed(3)} ms, ${RUNS} timed draws per list, size and way)`);
  console.log('  list       way          rows      built   in document   laid out    painted   batch mean');
  for (const [name, ways] of Object.entries(r.lists)) {
    for (const [way, sizes] of Object.entries(ways)) {
      for (const n of SIZES) {
        const s = sizes[n];
        console.log(
          `  ${name.padEnd(10)} ${way.padEnd(8)} ${String(n).padStart(8)} ${ms(s.builtMs)} ms ${ms(s.inDocumentMs)} ms ` +
            `${ms(s.laidOutMs)} ms ${ms(s.paintedMs)} ms ${ms(s.batchMeanMs)} ms`,
        );
      }
    }
  }
  const f = r.formatting;
  console.log(
    `  times of the leads and requests: ${f.count} formatted in ${f.shippedMs.toFixed(2)} ms` +
      ` (a formatter made for each, as before: ${f.beforeMs.toFixed(2)} ms)`,
  );
  if (r.missedFrames) console.log(`  (${r.missedFrames} frames never came; their painted figures lack the frame)`);
  for (const [name, ways] of Object.entries(r.lists)) {
    for (const [n, goal] of [
      [50, FRAME_MS],
      [500, LONG_MS],
    ]) {
      const s = ways.shipped[n];
      const met = Math.max(s.laidOutMs, s.paintedMs) <= goal ? 'met' : 'NOT met';
      console.log(
        `  goal: ${name}, ${n} rows laid out and painted within ${goal} ms: ${met}` +
          ` (painted ${(s.paintedMs / ways.before[n].paintedMs).toFixed(2)} of before)`,
      );
    }
  }
}
report('Chromium', await inChromium());
report('WebKitGTK web view', inWebView());
