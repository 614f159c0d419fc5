// Toolkit parts that need the browser: photo shrinking, the phone's position and
// outside links through the host's opener or a new window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openApp, nothingRan } from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

test('shrinkPhoto makes a JPEG of at most 1600 px on the longer side, never larger', async () => {
  const { context, page } = await openApp(session);
  await page.waitForSelector('#lf');
  const sizes = await page.evaluate(async () => {
    const app = await import('/app.js');
    const out = [];
    for (const [w, h] of [
      [4000, 3000],
      [800, 600],
      [1000, 3000],
      [1600, 1600],
    ]) {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      c.getContext('2d').fillRect(0, 0, w / 2, h / 2);
      const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
      const b64 = await app.shrinkPhoto(new File([blob], 'p.png', { type: 'image/png' }));
      const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      const bmp = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
      out.push([w, h, bmp.width, bmp.height, bytes[0] === 0xff && bytes[1] === 0xd8, b64.includes(',')]);
    }
    let failed = null;
    try {
      await app.shrinkPhoto(new File([new Uint8Array([1, 2, 3])], 'x.jpg', { type: 'image/jpeg' }));
    } catch (e) {
      failed = e.name;
    }
    return { out, failed };
  });
  assert.deepEqual(sizes.out, [
    [4000, 3000, 1600, 1200, true, false],
    [800, 600, 800, 600, true, false],
    [1000, 3000, 533, 1600, true, false],
    [1600, 1600, 1600, 1600, true, false],
  ]);
  assert.ok(sizes.failed, 'an undecodable file fails with the platform error');
  await context.close();
});

test('locate answers the position, or null when refused or unavailable', async () => {
  const granted = await session.browser.newContext({
    permissions: ['geolocation'],
    geolocation: { latitude: -1.2195, longitude: 36.8868, accuracy: 12 },
  });
  const page = await granted.newPage();
  await page.goto(session.url);
  await page.waitForSelector('#lf');
  assert.deepEqual(await page.evaluate(async () => (await import('/app.js')).locate()), {
    latitude: -1.2195,
    longitude: 36.8868,
    accuracy: 12,
  });
  await granted.close();

  const refused = await openApp(session);
  await refused.page.waitForSelector('#lf');
  const answer = await refused.page.evaluate(async () => {
    const app = await import('/app.js');
    // A refusal from the platform, and then no geolocation service at all.
    let asked;
    navigator.geolocation.getCurrentPosition = (ok, fail, options) => {
      asked = options;
      fail({ code: 1, message: 'denied' });
    };
    const denied = await app.locate();
    Object.defineProperty(Navigator.prototype, 'geolocation', { configurable: true, get: () => undefined });
    const none = await app.locate();
    return [denied, none, asked];
  });
  assert.deepEqual(answer, [null, null, { enableHighAccuracy: true, timeout: 15000, maximumAge: 60000 }]);
  await refused.context.close();
});

test("outside links go to the host's opener when it has one, else to a new window; other schemes go nowhere", async () => {
  const urls = [
    'tel:0733456789',
    'https://wa.me/254733456789',
    'geo:-1.2,36.8',
    'mailto:a@b.c',
    'javascript:window.__pwned=1',
    ' JavaScript:window.__pwned=1',
    'http://plain.example/',
    'data:text/html,hi',
    '',
    null,
  ];
  const passed = urls.slice(0, 4);

  const hosted = await openApp(session, {
    init: () => {
      window.__opened = [];
      window.__hostBridge = {
        runCommand: () => Promise.reject(new Error('not in this test')),
        openLink: (u) => {
          window.__opened.push(u);
          return Promise.reject(new Error('refused by the desktop'));
        },
      };
      window.open = () => {
        window.__opened.push('window.open');
      };
    },
  });
  await hosted.page.waitForSelector('#lf');
  assert.deepEqual(
    await hosted.page.evaluate(async (list) => {
      const app = await import('/app.js');
      for (const u of list) app.openExternal(u);
      await new Promise((r) => setTimeout(r, 50));
      return window.__opened;
    }, urls),
    passed,
  );
  assert.deepEqual(hosted.errors, [], 'a refused link is not an error of the page');
  await hosted.context.close();

  const plain = await openApp(session, {
    init: () => {
      window.__opened = [];
      window.open = (...a) => {
        window.__opened.push(a);
      };
    },
  });
  await plain.page.waitForSelector('#lf');
  assert.deepEqual(
    await plain.page.evaluate(async (list) => {
      const app = await import('/app.js');
      for (const u of list) app.openExternal(u);
      return window.__opened;
    }, urls),
    passed.map((u) => [u, '_blank', 'noopener']),
  );
  await nothingRan(plain.page);
  await plain.context.close();
});
