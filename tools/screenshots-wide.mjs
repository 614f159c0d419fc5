#!/usr/bin/env node
/* global document, location */
// Takes screenshots of the wide window in headless Chromium, light and dark: a support
// person's ticket beside the queue it was opened from, from the demo company.
//
//   node tools/screenshots-wide.mjs [output folder, default docs/screenshots]
//
// Writes desk-wide-light.png and desk-wide-dark.png. Uses Debian's Chromium through
// playwright-core, like the browser tests; nothing leaves the machine.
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
      viewport: { width: 1280, height: 800 },
      colorScheme: scheme,
      reducedMotion: 'reduce',
    });
    const page = await context.newPage();
    await page.goto(session.url);
    await page.locator('#demo').click();
    await page.locator('.sheet select[name="role"]').selectOption('support');
    await page.locator('.sheet button[type="submit"]').click();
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
    const file = path.join(out, `desk-wide-${scheme}.png`);
    await page.screenshot({ path: file });
    console.log(`screenshots: ${path.relative(process.cwd(), file)}`);
    await context.close();
  }
} finally {
  await session.close();
}
