#!/usr/bin/env node
// Takes screenshots of the page in headless Chromium, light and dark, from the demo
// company: in the size of the app window, the sign-in screen and a technician's Jobs
// screen; in a wide window, a support person's ticket beside the queue it was opened from.
//
//   node tools/screenshots.mjs [output folder, default docs/screenshots]
//
// Writes signin-, jobs- and desk-wide-light.png and -dark.png. Uses Debian's Chromium
// through playwright-core, like the browser tests; nothing leaves the machine.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSession } from '../tests/browser/browser.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.resolve(process.argv[2] ?? path.join(ROOT, 'docs', 'screenshots'));
await mkdir(out, { recursive: true });

const session = await startSession();
try {
  for (const scheme of ['light', 'dark']) {
    const context = await session.browser.newContext({
      viewport: { width: 420, height: 860 },
      colorScheme: scheme,
      reducedMotion: 'reduce',
    });
    const page = await context.newPage();
    await page.goto(session.url);
    await page.locator('#lf').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await shoot(page, `signin-${scheme}.png`);

    await signInToDemo(page, 'tech');
    await page.locator('.dark-head .tile').first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    // The sign-in toast, if any, and the focus ring are not part of the look being shown.
    await page.evaluate(() => document.activeElement?.blur());
    await shoot(page, `jobs-${scheme}.png`);
    await context.close();
    await shootWide(scheme);
  }
} finally {
  await session.close();
}

async function signInToDemo(page, role) {
  await page.locator('#demo').click();
  await page.locator('.sheet select[name="role"]').selectOption(role);
  await page.locator('.sheet button[type="submit"]').click();
}

async function shootWide(scheme) {
  const context = await session.browser.newContext({
    viewport: { width: 1280, height: 800 },
    colorScheme: scheme,
    reducedMotion: 'reduce',
  });
  const page = await context.newPage();
  await page.goto(session.url);
  await signInToDemo(page, 'support');
  await page.locator('nav.tabs').waitFor();
  await page.evaluate(() => {
    location.hash = '#/tickets';
  });
  await page.locator('.filters + .card.list > a.row').first().click();
  await page.locator('#side .card.list').waitFor();
  await page.locator('#app .headline').waitFor();
  await page.evaluate(() => document.fonts.ready);
  // The sign-in toast has faded; the focus ring is not part of the look being shown.
  await page.waitForFunction(() => !document.querySelector('#toast.show'));
  await page.evaluate(() => document.activeElement?.blur());
  await shoot(page, `desk-wide-${scheme}.png`);
  await context.close();
}

async function shoot(page, name) {
  const file = path.join(out, name);
  await page.screenshot({ path: file });
  console.log(`screenshots: ${path.relative(process.cwd(), file)}`);
}
