#!/usr/bin/env node
// A working day, shortened: the test build (build-automation/, WebKitWebDriver) against
// the stand-in service, one process per role signed in as a person of that role, moving
// through the role's tabs and into the first row of a list every few changes, the way a
// person works. After the first 200 changes and at the end it takes, with the first tab
// showing: the PSS of the app's whole process tree, the document's element count, the
// host's open file descriptors and the size of the app's data directory (IndexedDB
// included). Growth between the two is what a longer day would pile up.
//   node bench/day/run.mjs [CHANGES_PER_ROLE]   (default 500; four roles)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { startRun } from '../../tests/webdriver/harness.mjs';

const CHANGES = Number(process.argv[2] ?? 500);
const WARM = Math.min(200, Math.floor(CHANGES / 2));
const ROLES = ['tech', 'support', 'sales', 'admin'];

function children() {
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone meanwhile */
    }
  }
  return parent;
}

function tree(root) {
  const parent = children();
  const all = [root];
  for (let i = 0; i < all.length; i++) for (const [pid, p] of parent) if (p === all[i]) all.push(pid);
  return all;
}

function pssMiB(root) {
  let kib = 0;
  for (const pid of tree(root)) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      /* gone meanwhile */
    }
  }
  return kib / 1024;
}

function sizeKiB(dir) {
  let bytes = 0;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) bytes += sizeKiB(full) * 1024;
    else if (entry.isFile()) bytes += statSync(full).size;
  }
  return bytes / 1024;
}

const settled = "document.querySelector('#app > .screen') && !document.querySelector('#app .spin')";

async function sample(run, app, pid) {
  const first = await app.run("return document.querySelector('nav.tabs a')?.getAttribute('href');");
  await app.run('location.hash = arguments[0];', first);
  await app.until(settled, 'the first tab');
  await new Promise((r) => setTimeout(r, 1000));
  return {
    pss: pssMiB(pid),
    nodes: await app.run("return document.getElementsByTagName('*').length;"),
    fds: readdirSync(`/proc/${pid}/fd`).length,
    data: sizeKiB(run.dataDir),
  };
}

async function day(run, role) {
  const app = await run.launch();
  await app.until("document.querySelector('#lf')", 'the sign-in form');
  await app.type('#lf input[name="tenant"]', 'ACME');
  await app.type('#lf input[name="email"]', `${role}@acme.test`);
  await app.type('#lf input[name="password"]', 'vexa');
  await app.click('#lf button[type="submit"]');
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab');
  const [{ pid }] = run.appProcesses();
  const tabs = await app.run("return [...document.querySelectorAll('nav.tabs a')].map((a) => a.getAttribute('href'));");
  const calls = run.requests.length;
  let warm;
  for (let change = 1; change <= CHANGES; change++) {
    const row =
      change % 5 === 0 && (await app.run("return document.querySelector('#app a.row')?.getAttribute('href');"));
    await app.run('location.hash = arguments[0];', row || tabs[change % tabs.length]);
    await app.until(settled, `change ${change}`);
    if (change === WARM) warm = await sample(run, app, pid);
  }
  const end = await sample(run, app, pid);
  const relayCalls = run.requests.length - calls;
  // The next person signs in afresh.
  await app.run("localStorage.removeItem('nvt.session');");
  await run.quit(app);
  return { role, warm, end, relayCalls };
}

const run = await startRun();
try {
  const results = [];
  for (const role of ROLES) results.push(await day(run, role));
  const pct = (a, b) => `${(((b - a) / a) * 100).toFixed(1)} %`;
  console.log(
    'role     relay calls   PSS MiB after ' +
      `${WARM} / end   growth   elements ${WARM} / end   host fds ${WARM} / end   data KiB ${WARM} / end`,
  );
  for (const { role, warm, end, relayCalls } of results) {
    console.log(
      `${role.padEnd(8)} ${String(relayCalls).padStart(11)}   ${warm.pss.toFixed(1).padStart(9)} / ${end.pss.toFixed(1).padEnd(6)}` +
        ` ${pct(warm.pss, end.pss).padStart(8)}   ${String(warm.nodes).padStart(9)} / ${String(end.nodes).padEnd(5)}` +
        ` ${String(warm.fds).padStart(12)} / ${String(end.fds).padEnd(5)} ${warm.data.toFixed(0).padStart(11)} / ${end.data.toFixed(0)}`,
    );
  }
  const worst = Math.max(...results.map(({ warm, end }) => (end.pss - warm.pss) / warm.pss));
  console.log(`largest PSS growth: ${(worst * 100).toFixed(1)} % (goal: at most 10 %)`);
  console.log(
    `(${CHANGES} screen changes per role, one process each; not yet in this day: photos, outbox actions, ` +
      'the service going away and back)',
  );
} finally {
  await run.close();
}
