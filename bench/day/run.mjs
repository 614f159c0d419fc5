#!/usr/bin/env node
// A working day: the test build (build-automation/, WebKitWebDriver) against the stand-in
// service, one process per role signed in as a person of that role, moving through the
// role's tabs and into the first row of a list every few changes, the way a person works.
// The technician also works one job in between: photos through the photo picker (shrunk
// by the page, sent by the host's upload) and notes, every fifth of them taken while the
// service is away (nothing listens, connections cut); those wait in the outbox and go once
// the service is back. At the end every one of them must be on the service exactly once.
//
// Along the way the PSS of the app's whole process tree is sampled every few changes, so
// a steady climb can be told from the swing of WebKit's garbage collection and caches: the
// least-squares slope over the samples after change 200, and the growth between the
// medians of their first and last thirds. After change 200 and at the end, with the first
// tab showing: the PSS, the document's element count, the host's open file descriptors
// and the size of the app's data directory (IndexedDB included).
//   node bench/day/run.mjs [CHANGES_PER_ROLE [ROLES]]   (default 500, and all four roles:
//     tech,support,sales,admin; the field work shrinks with the changes below 500)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startRun } from '../../tests/webdriver/harness.mjs';

const CHANGES = Number(process.argv[2] ?? 500);
const WARM = Math.min(200, Math.floor(CHANGES / 2));
const ROLES = process.argv[3] ? process.argv[3].split(',') : ['tech', 'support', 'sales', 'admin'];
// The field work of a whole day at 500 changes, less in a shorter one.
const share = (n) => Math.max(2, Math.round((n * Math.min(CHANGES, 500)) / 500));
const PHOTOS = share(20);
const NOTES = share(50);
const AWAY_EVERY = 5;
const SAMPLE_EVERY = Math.max(2, Math.round(CHANGES / 100));
const JOB = 't1';
const PHOTO = fileURLToPath(new URL('../../web/img/icon.png', import.meta.url));
const SAVED = "Saved. It will be sent when you're back online.";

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

// PSS shares each page among the processes that map it, so it moves when other programs
// using the same libraries (another WebKit) start or end; the private pages (USS) are this
// tree's alone, and a leak shows there first.
const PSS = /^Pss:\s+(\d+)/m;
const PRIVATE = /^Private_(?:Clean|Dirty):\s+(\d+)/gm;

function memoryMiB(root, only = false) {
  let pss = 0;
  let uss = 0;
  for (const pid of only ? [root] : tree(root)) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(PSS.exec(text)?.[1] ?? 0);
      for (const m of text.matchAll(PRIVATE)) uss += Number(m[1]);
    } catch {
      /* gone meanwhile */
    }
  }
  return { pss: pss / 1024, uss: uss / 1024 };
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
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function sample(run, app, pid) {
  const first = await app.run("return document.querySelector('nav.tabs a')?.getAttribute('href');");
  await app.run('location.hash = arguments[0];', first);
  await app.until(settled, 'the first tab');
  await sleep(1000);
  return {
    ...memoryMiB(pid),
    nodes: await app.run("return document.getElementsByTagName('*').length;"),
    fds: readdirSync(`/proc/${pid}/fd`).length,
    data: sizeKiB(run.dataDir),
  };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};

/** The trend of the PSS samples after the warm-up: slope in MiB per 100 changes, and thirds' growth. */
function trend(samples) {
  const after = samples.filter(([change]) => change > WARM);
  if (after.length < 6) return { slope: NaN, thirds: NaN, count: after.length };
  const n = after.length;
  const mx = after.reduce((a, [x]) => a + x, 0) / n;
  const my = after.reduce((a, [, y]) => a + y, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (const [x, y] of after) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) ** 2;
  }
  const third = Math.floor(n / 3);
  const first = median(after.slice(0, third).map(([, y]) => y));
  const last = median(after.slice(n - third).map(([, y]) => y));
  return { slope: (sxy / sxx) * 100, thirds: ((last - first) / first) * 100, count: n };
}

/** How far the floor of a count rose: its least in the last third of the samples after the warm-up against the first third's. */
function floorGrowth(samples) {
  const after = samples.filter(([change]) => change > WARM).map(([, v]) => v);
  const third = Math.max(1, Math.floor(after.length / 3));
  return Math.min(...after.slice(-third)) - Math.min(...after.slice(0, third));
}

// Every toast the person is shown, in order, kept in the page for the bench to read.
const WATCH_TOASTS = `
  window.__dayToasts = [];
  new MutationObserver((records) => {
    if (records.some((m) => m.target.id === 'toast' || [...m.addedNodes].some((n) => n.id === 'toast')))
      window.__dayToasts.push(document.getElementById('toast').textContent);
  }).observe(document.body, { childList: true, subtree: true });`;

/**
 * One field action on the job, with the service away when `away`: a photo through the
 * picker or a note through the form. Waits until the person has been told (a toast), or,
 * for a note sent at once, which says nothing, until the service holds it.
 */
async function fieldAction(run, app, kind, text, away) {
  await app.run('location.hash = arguments[0];', `#/ticket?id=${JOB}`);
  await app.until(`${settled} && document.querySelector('#cf') && document.querySelector('#photo')`, 'the job');
  const told = await app.run('return window.__dayToasts.length;');
  if (away) await run.service.down();
  if (kind === 'note') {
    await app.type('#cf input[name="body"]', text);
    await app.click('#cf button[type="submit"]');
  } else {
    await (await app.find('#photo')).type(PHOTO);
  }
  const comments = () => run.service.data.comments[JOB] || [];
  let toast;
  for (const end = Date.now() + 30000; ; await sleep(100)) {
    if (Date.now() > end) throw new Error(`the ${kind} ${away ? 'with the service away ' : ''}was never answered`);
    toast = (await app.run('return window.__dayToasts[arguments[0]] ?? null;', told)) ?? null;
    if (toast) break;
    if (kind === 'note' && !away && comments().some((c) => c.body === text)) break;
  }
  if (away) await run.service.up();
  await app.until('!document.querySelector(\'[aria-busy="true"]\')', `the ${kind} done`);
  return toast;
}

async function day(run, role) {
  const app = await run.launch();
  await app.until("document.querySelector('#lf')", 'the sign-in form');
  await app.type('#lf input[name="tenant"]', 'ACME');
  await app.type('#lf input[name="email"]', `${role}@acme.test`);
  await app.type('#lf input[name="password"]', 'vexa');
  await app.click('#lf button[type="submit"]');
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab');
  await app.run(WATCH_TOASTS);
  const [{ pid }] = run.appProcesses();
  const tabs = await app.run("return [...document.querySelectorAll('nav.tabs a')].map((a) => a.getAttribute('href'));");
  const calls = run.requests.length;
  // The technician's field work, spread evenly over the day: [change after which, kind, away].
  const field = [];
  if (role === 'tech') {
    // Photos spread evenly among the notes, the same way every run.
    const total = PHOTOS + NOTES;
    const mixed = Array.from({ length: total }, (_, i) =>
      Math.floor(((i + 1) * PHOTOS) / total) > Math.floor((i * PHOTOS) / total) ? 'photo' : 'note',
    );
    mixed.forEach((kind, i) =>
      field.push([Math.floor(((i + 1) * CHANGES) / (mixed.length + 1)), kind, i % AWAY_EVERY === 2]),
    );
  }
  const photosBefore = (run.service.data.attachments[JOB] || []).length;
  const toasts = new Map();
  const notes = [];
  let away = 0;
  let keptAway = 0;
  const samples = [];
  const ussSamples = [];
  const hostSamples = [];
  const fdSamples = [];
  let warm;
  for (let change = 1; change <= CHANGES; change++) {
    const row =
      change % 5 === 0 && (await app.run("return document.querySelector('#app a.row')?.getAttribute('href');"));
    await app.run('location.hash = arguments[0];', row || tabs[change % tabs.length]);
    await app.until(settled, `change ${change}`);
    while (field.length && field[0][0] === change) {
      const [, kind, isAway] = field.shift();
      const text = kind === 'note' ? `Day note ${notes.length + 1}` : null;
      if (text) notes.push(text);
      const toast = await fieldAction(run, app, kind, text, isAway);
      if (isAway) away += 1;
      if (isAway && toast === SAVED) keptAway += 1;
      const key = toast ?? '(none: the note shown sent)';
      toasts.set(key, (toasts.get(key) ?? 0) + 1);
    }
    if (change % SAMPLE_EVERY === 0) {
      const { pss, uss } = memoryMiB(pid);
      samples.push([change, pss]);
      ussSamples.push([change, uss]);
      hostSamples.push([change, memoryMiB(pid, true).uss]);
      fdSamples.push([change, readdirSync(`/proc/${pid}/fd`).length]);
    }
    if (change === WARM) warm = await sample(run, app, pid);
  }
  const end = await sample(run, app, pid);
  let field_ = null;
  if (role === 'tech') {
    // What waited in the outbox goes on its own once the service answers again.
    const waiting = async () =>
      app.runAsync("return (await (await import('/lib/localdb.js')).localDb()).entries().then((e) => e.length);");
    for (const until = Date.now() + 60000; (await waiting()).ok !== 0; await sleep(500)) {
      if (Date.now() > until) throw new Error('the outbox never emptied');
    }
    const bodies = (run.service.data.comments[JOB] || []).map((c) => c.body);
    field_ = {
      photos: (run.service.data.attachments[JOB] || []).length - photosBefore,
      notesOnce: notes.filter((n) => bodies.filter((b) => b === n).length === 1).length,
      away,
      keptAway,
      toasts,
    };
  }
  const relayCalls = run.requests.length - calls;
  // The next person signs in afresh.
  await app.run("localStorage.removeItem('nvt.session');");
  await run.quit(app);
  return {
    role,
    warm,
    end,
    relayCalls,
    samples,
    ussSamples,
    hostSamples,
    fdGrowth: floorGrowth(fdSamples),
    trend: trend(samples),
    uss: trend(ussSamples),
    host: trend(hostSamples),
    field: field_,
  };
}

const run = await startRun();
try {
  const results = [];
  for (const role of ROLES) results.push(await day(run, role));
  const pct = (a, b) => `${(((b - a) / a) * 100).toFixed(1)} %`;
  console.log(
    'role     relay calls   PSS MiB after ' +
      `${WARM} / end   growth   slope MiB/100   thirds   elements ${WARM} / end   host fds ${WARM} / end   data KiB ${WARM} / end`,
  );
  for (const { role, warm, end, relayCalls, trend: tr } of results) {
    console.log(
      `${role.padEnd(8)} ${String(relayCalls).padStart(11)}   ${warm.pss.toFixed(1).padStart(9)} / ${end.pss.toFixed(1).padEnd(6)}` +
        ` ${pct(warm.pss, end.pss).padStart(8)}   ${tr.slope.toFixed(2).padStart(13)}   ${`${tr.thirds.toFixed(1)} %`.padStart(6)}` +
        `   ${String(warm.nodes).padStart(9)} / ${String(end.nodes).padEnd(5)}` +
        ` ${String(warm.fds).padStart(12)} / ${String(end.fds).padEnd(5)} ${warm.data.toFixed(0).padStart(11)} / ${end.data.toFixed(0)}`,
    );
  }
  console.log(`PSS and private memory (USS) samples of the tree, MiB, every ${SAMPLE_EVERY} changes:`);
  for (const { role, samples, ussSamples, hostSamples } of results) {
    console.log(`  ${role.padEnd(8)} PSS ${samples.map(([, v]) => v.toFixed(0)).join(' ')}`);
    console.log(`  ${role.padEnd(8)} USS ${ussSamples.map(([, v]) => v.toFixed(0)).join(' ')}`);
    console.log(`  ${role.padEnd(8)} host USS ${hostSamples.map(([, v]) => v.toFixed(1)).join(' ')}`);
  }
  console.log(`after change ${WARM}: slope in MiB per 100 changes, growth between the first and last thirds' medians`);
  // The host's own process apart from WebKit's web and network processes: a leak in our code shows there.
  for (const { role, trend: tr, uss, host } of results)
    console.log(
      `  ${role.padEnd(8)} PSS ${tr.slope.toFixed(2)}, ${tr.thirds.toFixed(1)} %;  USS ${uss.slope.toFixed(2)},` +
        ` ${uss.thirds.toFixed(1)} %;  host process USS ${host.slope.toFixed(2)}, ${host.thirds.toFixed(1)} %`,
    );
  const worstUss = Math.max(...results.map((r) => r.uss.thirds));
  const worstHost = Math.max(...results.map((r) => r.host.thirds));
  const worst = Math.max(...results.map(({ warm, end }) => (end.pss - warm.pss) / warm.pss));
  const worstThirds = Math.max(...results.map((r) => r.trend.thirds));
  const worstSlope = Math.max(...results.map((r) => r.trend.slope));
  const fdGrowth = Math.max(...results.map((r) => r.fdGrowth));
  const nodeGrowth = Math.max(...results.map(({ warm, end }) => end.nodes - warm.nodes));
  const dataGrowth = Math.max(...results.map(({ warm, end }) => end.data - warm.data));
  const tech = results.find((r) => r.field)?.field;
  if (tech) {
    console.log(
      `field work of the technician: ${PHOTOS} photos and ${NOTES} notes, ${tech.away} of them with the service away ` +
        `(${tech.keptAway} told "${SAVED}"); ` +
        `on the service: ${tech.photos} photos, ${tech.notesOnce} notes exactly once; told: ` +
        [...tech.toasts].map(([text, n]) => `${n}× "${text}"`).join(', '),
    );
    console.log(`field actions on the service once: ${tech.photos + tech.notesOnce} of ${PHOTOS + NOTES}`);
  }
  console.log(`largest PSS growth: ${(worst * 100).toFixed(1)} % (change ${WARM} to the end, one sample each)`);
  console.log(
    `largest PSS growth between thirds: ${worstThirds.toFixed(1)} % (medians of the samples after change ${WARM}; goal: at most 10 %)`,
  );
  console.log(`largest USS growth between thirds: ${worstUss.toFixed(1)} %`);
  console.log(`largest host process USS growth between thirds: ${worstHost.toFixed(1)} %`);
  console.log(`largest PSS slope: ${worstSlope.toFixed(2)} MiB per 100 changes (after change ${WARM})`);
  console.log(
    `largest host fd growth: ${fdGrowth} (the fewest open in the last third of the samples after change ${WARM}` +
      ' against the fewest in the first: a connection open at one sample and not the next is no growth)',
  );
  console.log(`largest element count growth: ${nodeGrowth}`);
  console.log(`largest stored data growth: ${dataGrowth.toFixed(0)} KiB`);
  console.log(`(${CHANGES} screen changes per role, one process each)`);
} finally {
  await run.close();
}
