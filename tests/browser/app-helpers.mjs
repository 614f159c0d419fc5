// Helpers shared by the page's browser tests: a fresh context per test, a stand-in
// service on the page's own /api route, seeded storage and a few page look-ups.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import { startSession } from './browser.mjs';

// The checker is handed to the page by the test, outside its content policy; it never ships.
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export { startSession };

const DAY = 86400000;
export { DAY };

export const TECH = ['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT', 'BILLING:SUBSCRIBERS:VIEW'];

/** A stored session record for a made-up non-demo company. */
export function acmeSession(over = {}) {
  return {
    token: 'tok-old',
    tenant: 'ACME',
    company: 'Acme Fibre',
    userId: 'u1',
    name: 'Ann Tech',
    email: 'ann@acme.test',
    perms: TECH,
    modules: null,
    role: 'Tech',
    expiresAt: Date.now() + 5 * DAY,
    ...over,
  };
}

/**
 * Opens the app in a new context. `storage` seeds local storage once (a reload keeps
 * what the page wrote since); `service` answers the page's service calls; `setup` may
 * prepare the page before it first loads.
 */
export async function openApp(session, { hash = '', storage = null, service = null, init = null, setup = null } = {}) {
  const context = await session.browser.newContext();
  const page = await context.newPage();
  if (setup) await setup(page);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  if (storage) {
    await page.addInitScript((items) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, JSON.stringify(v));
    }, storage);
  }
  if (init) await page.addInitScript(init);
  const calls = service ? await stubService(page, service) : [];
  await page.goto(session.url + hash);
  return { context, page, calls, errors };
}

/**
 * Answers requests for "/api" + service path with `answer(call)`, which gives
 * { status, body } (body as a record or text), 'abort' for a dropped connection,
 * or a promise of either. Every call is recorded.
 */
export async function stubService(page, answer) {
  const calls = [];
  await page.route(
    (url) => url.pathname.startsWith('/api/api/'),
    async (route) => {
      const req = route.request();
      const url = new URL(req.url());
      let body;
      try {
        body = req.postDataJSON();
      } catch {
        body = req.postData();
      }
      const call = {
        method: req.method(),
        path: url.pathname.slice(4) + url.search,
        headers: await req.allHeaders(),
        body,
      };
      calls.push(call);
      const r = await answer(call);
      if (r === 'abort') return route.abort('internetdisconnected');
      await route.fulfill({
        status: r.status ?? 200,
        contentType: 'application/json',
        body: typeof r.body === 'string' ? r.body : JSON.stringify(r.body ?? null),
      });
    },
  );
  return calls;
}

export const envelope = (data, message = 'OK') => ({ status: 200, body: { success: true, message, data } });

/** A stand-in service for ACME: permissions, refresh and the technician's day, each replaceable. */
export function acmeService(over = {}) {
  return async (call) => {
    const route = `${call.method} ${call.path.split('?')[0]}`;
    if (over[route]) return over[route](call);
    switch (route) {
      case 'GET /api/auth/permissions':
        return { body: { authenticated: true, permissions: TECH } };
      case 'POST /api/auth/refresh':
        return { body: { token: 'tok-new', expiresIn: 7 * DAY } };
      case 'GET /api/tickets/technician-dashboard':
        return envelope({ openJobs: 0, overdueJobs: 0, resolvedThisWeek: 1, jobs: [] });
      default:
        return { status: 404, body: { success: false, message: 'Not here.' } };
    }
  };
}

/** A promise with its resolver, to hold an answer back until the test lets it go. */
export function gate() {
  let open;
  const promise = new Promise((resolve) => {
    open = resolve;
  });
  return { promise, open };
}

export const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
export const tabIds = (page) => page.$$eval('nav.tabs a', (as) => as.map((a) => a.getAttribute('href').slice(2)));
export const currentTab = (page) => page.$eval('nav.tabs a.on', (a) => a.getAttribute('href').slice(2));
export const toastText = (page) => page.$eval('#toast', (t) => ({ text: t.textContent, cls: t.className }));

/** Screens that other work adds later are stood in for, so tab landing can be checked now. */
export async function standInScreens(page) {
  await page.evaluate(async () => {
    const app = await import('/app.js');
    for (const t of app.TABS) {
      if (!app.hasScreen(t.id)) app.views[t.id] = async () => app.page({ title: t.label, tab: t.id, body: '' });
    }
  });
}

/** Signs in to the demo through "Try the demo" and the role sheet. */
export async function tryDemo(page, role) {
  await page.click('#demo');
  await page.selectOption('.sheet select[name="role"]', role);
  await page.click('.sheet button[type="submit"]');
}

/**
 * Waits for a screen (or an open sheet) to be drawn, then checks it for accessibility in
 * the light and the dark colour scheme: any serious or critical finding fails the test.
 */
export async function drawn(page, selector) {
  await page.waitForSelector(selector);
  if (!(await page.evaluate(() => typeof globalThis.axe === 'object'))) await page.evaluate(AXE);
  try {
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme, reducedMotion: 'reduce' });
      const found = await page.evaluate(async () => {
        const result = await globalThis.axe.run(document, { resultTypes: ['violations'] });
        return result.violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map(
            (v) =>
              `${v.id} (${v.impact}): ${v.nodes
                .slice(0, 3)
                .map((n) => n.target.join(' '))
                .join(', ')}`,
          );
      });
      assert.deepEqual(found, [], `accessibility of ${selector} in ${colorScheme}`);
    }
  } finally {
    await page.emulateMedia({ colorScheme: null, reducedMotion: null });
  }
}

/** Text that would run script if it ever became markup; `tag` names the field that let it through. */
export const evil = (tag) => `<img src=x onerror="window.__pwned='${tag}'">"'><script>window.__pwned='${tag}'</script>`;

/** Fails when anything hostile ran in the page. */
export async function nothingRan(page) {
  assert.equal(await page.evaluate(() => globalThis.__pwned), undefined);
}

/** The element names (each once, sorted) and event-handler attributes inside the elements `selector` picks. */
export function markupOf(page, selector = '#app') {
  return page.evaluate((sel) => {
    const all = [...document.querySelectorAll(sel)].flatMap((root) => [...root.querySelectorAll('*')]);
    return {
      tags: [...new Set(all.map((e) => e.tagName.toLowerCase()))].sort(),
      handlers: all.flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith('on')).map((a) => a.name)),
    };
  }, selector);
}

/** A picture of `w` by `h` pixels, made by the page's own canvas, as a PNG file to choose. */
export async function picture(page, w = 64, h = 48) {
  const b64 = await page.evaluate(
    ([width, height]) => {
      const c = document.createElement('canvas');
      c.width = width;
      c.height = height;
      const g = c.getContext('2d');
      g.fillStyle = '#2a7';
      g.fillRect(0, 0, width, height);
      g.fillStyle = '#fff';
      g.fillRect(width / 4, height / 4, width / 2, height / 2);
      return c.toDataURL('image/png').split(',')[1];
    },
    [w, h],
  );
  return { name: 'IMG_0001.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') };
}

/** Opens the settings sheet from the header. */
export async function openSettings(page) {
  await page.click('#settings');
  await drawn(page, '.sheet');
}

/** The settings sheet's switches: [label, value] each. */
export const settingsSwitches = (page) =>
  page.$$eval('.sheet label.field', (labels) =>
    labels.map((l) => [l.querySelector('span').textContent, l.querySelector('select').value]),
  );
