// Shared set-up for browser tests: Debian's Chromium driven by playwright-core,
// against the development server on loopback.
import { chromium } from 'playwright-core';
import { startDevServer } from '../../tools/dev-server.mjs';

export const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => watchPolicy(await newContext(options));
  return browser;
}

/**
 * The dev server sends the app's content security policy; every context records each
 * violation the page meets, and closing the context fails the test if there was one.
 */
async function watchPolicy(context) {
  const violations = [];
  await context.exposeBinding('__policyViolation', (_source, v) => {
    violations.push(v);
  });
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      globalThis.__policyViolation(
        `${e.violatedDirective} refused ${e.blockedURI || 'inline'} (${e.sourceFile}:${e.lineNumber})`,
      );
    });
  });
  context.policyViolations = violations;
  const close = context.close.bind(context);
  context.close = async (...args) => {
    await close(...args);
    if (violations.length) throw new Error(`content security policy violations: ${violations.join('; ')}`);
  };
  return context;
}

/** Starts a dev server and a browser; returns { url, browser, close }. */
export async function startSession(serverOptions = {}) {
  const server = await startDevServer(serverOptions);
  const browser = await launchBrowser();
  return {
    url: server.url,
    browser,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}
