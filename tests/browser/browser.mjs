// Shared set-up for browser tests: Debian's Chromium driven by playwright-core,
// against the development server on loopback.
import { chromium } from 'playwright-core';
import { startDevServer } from '../../tools/dev-server.mjs';

export const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

/** Starts a dev server and a browser; returns { url, browser, close }. */
export async function startSession(serverOptions = {}) {
  const server = await startDevServer(serverOptions);
  const browser = await launchBrowser();
  return {
    url: server.url,
    browser,
    close: async () => { await browser.close(); await server.close(); },
  };
}
