#!/usr/bin/env node
// The page's own share of a working day: the same screen changes as bench/day/run.mjs
// (each role's tabs, the first row of a list every fifth change), in Chromium against the
// stand-in service through the development server, where the DevTools protocol can
// collect the garbage and count what is left. Every 25 changes, on the first tab after two
// full collections: the JavaScript heap in use, the event listeners and the document's
// nodes. WebKit's processes grow and shrink by tens of MiB with their own collector and
// caches; what our page code keeps alive shows here, apart from that swing.
//   node bench/day/page-heap.mjs [CHANGES_PER_ROLE [ROLES]]   (default 500, all four roles)
/* global document, location */
import { startFakeService } from '../../tools/fake-service.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { launchBrowser } from '../../tests/browser/browser.mjs';

const CHANGES = Number(process.argv[2] ?? 500);
const ROLES = process.argv[3] ? process.argv[3].split(',') : ['tech', 'support', 'sales', 'admin'];
const EVERY = 25;
const WARM = Math.min(200, Math.floor(CHANGES / 2));

async function day(browser, server, role) {
  const context = await browser.newContext({ viewport: { width: 420, height: 860 } });
  try {
    const page = await context.newPage();
    await page.goto(server.url);
    await page.fill('input[name="tenant"]', 'acme');
    await page.fill('input[name="email"]', `${role}@acme.test`);
    await page.fill('input[name="password"]', 'vexa');
    await page.click('#lf button[type="submit"]');
    await page.waitForSelector('nav.tabs a.on');
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    const tabs = await page.evaluate(() =>
      [...document.querySelectorAll('nav.tabs a')].map((a) => a.getAttribute('href')),
    );
    const go = async (hash) => {
      await page.evaluate((h) => {
        location.hash = h;
      }, hash);
      await page.waitForFunction(
        () => document.querySelector('#app > .screen') && !document.querySelector('#app .spin'),
      );
    };
    const samples = [];
    for (let change = 1; change <= CHANGES; change++) {
      const row =
        change % 5 === 0 && (await page.evaluate(() => document.querySelector('#app a.row')?.getAttribute('href')));
      await go(row || tabs[change % tabs.length]);
      if (change % EVERY === 0) {
        await go(tabs[0]);
        await cdp.send('HeapProfiler.collectGarbage');
        await cdp.send('HeapProfiler.collectGarbage');
        const { usedSize } = await cdp.send('Runtime.getHeapUsage');
        const { nodes, jsEventListeners } = await cdp.send('Memory.getDOMCounters');
        samples.push({ change, heap: usedSize / 1024, listeners: jsEventListeners, nodes });
      }
    }
    return { role, samples };
  } finally {
    await context.close();
  }
}

const fake = await startFakeService({ port: 0 });
const server = await startDevServer({ service: fake.origin });
const browser = await launchBrowser();
try {
  const results = [];
  for (const role of ROLES) results.push(await day(browser, server, role));
  console.log(
    `role     heap KiB after ${WARM} / end   KiB per 100 changes   listeners ${WARM} / end   nodes ${WARM} / end`,
  );
  let worst = -Infinity;
  for (const { role, samples } of results) {
    const warm = samples.find((s) => s.change >= WARM) ?? samples[0];
    const end = samples.at(-1);
    const per100 = ((end.heap - warm.heap) / Math.max(1, end.change - warm.change)) * 100;
    worst = Math.max(worst, per100);
    console.log(
      `${role.padEnd(8)} ${warm.heap.toFixed(0).padStart(14)} / ${end.heap.toFixed(0).padEnd(6)}` +
        ` ${per100.toFixed(1).padStart(19)}   ${String(warm.listeners).padStart(12)} / ${String(end.listeners).padEnd(5)}` +
        ` ${String(warm.nodes).padStart(8)} / ${end.nodes}`,
    );
  }
  console.log(`largest page heap growth: ${worst.toFixed(1)} KiB per 100 changes (after change ${WARM})`);
  console.log(`(${CHANGES} screen changes per role in Chromium; samples every ${EVERY} after two collections)`);
} finally {
  await browser.close();
  await server.close();
  await fake.close();
}
