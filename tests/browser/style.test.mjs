// The look of the page in a real browser: colour tokens in both schemes, the content column,
// the typefaces actually drawn, reduced motion, the document shell, and that rendering asks
// nothing of any origin but the page's own.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { startSession } from './browser.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session?.close();
});

const rgb = (hex) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

async function openPage(options = {}) {
  const context = await session.browser.newContext({ viewport: { width: 420, height: 860 }, ...options });
  const page = await context.newPage();
  return { context, page };
}

/** Opens the sign-in screen and walks through the demo role sheet as a technician. */
async function signInAsTechnician(page) {
  await page.goto(session.url);
  await page.locator('#demo').click();
  await page.locator('.sheet select[name="role"]').selectOption('tech');
  await page.locator('.sheet button[type="submit"]').click();
  await page.locator('.dark-head .tile').first().waitFor();
}

const style = (page, selector, property) =>
  page
    .locator(selector)
    .first()
    .evaluate((el, p) => getComputedStyle(el)[p], property);

describe('colour schemes', () => {
  // [selector, property, light, dark]
  const SIGN_IN = [
    ['body', 'backgroundColor', '#F6F6F7', '#111113'],
    ['body', 'color', '#18181B', '#F6F6F7'],
    ['#lf.card', 'backgroundColor', '#FFFFFF', '#18181B'],
    ['#lf.card', 'borderTopColor', '#E4E4E7', '#2A2A2F'],
    ['#lf .field span', 'color', '#5F5F68', '#8B8B94'],
    ['#lf .field input', 'backgroundColor', '#F6F6F7', '#1F1F23'],
    ['#demo', 'color', '#15803D', '#4ADE80'],
    ['#lf button[type="submit"]', 'backgroundColor', '#4ADE80', '#4ADE80'],
    ['#lf button[type="submit"]', 'color', '#18181B', '#18181B'],
    ['.hero.dark', 'backgroundColor', '#111113', '#111113'],
    ['.hero.dark p', 'color', '#A1A1AA', '#A1A1AA'],
    ['.team-label', 'color', '#4ADE80', '#4ADE80'],
  ];
  const JOBS = [
    ['.tabs', 'backgroundColor', '#FFFFFF', '#18181B'],
    ['.tabs a.on', 'color', '#15803D', '#4ADE80'],
    ['.tabs a:not(.on)', 'color', '#5F5F68', '#8B8B94'],
    ['.dark-head', 'backgroundColor', '#111113', '#111113'],
    ['.dark-head', 'color', '#F6F6F7', '#F6F6F7'],
    ['.dark-head .tile', 'backgroundColor', '#1F1F23', '#1F1F23'],
    ['.dark-head .btn.ghost', 'color', '#F6F6F7', '#F6F6F7'],
    ['.card.list', 'backgroundColor', '#FFFFFF', '#18181B'],
    ['.section', 'color', '#5F5F68', '#8B8B94'],
  ];

  for (const [scheme, column] of [
    ['light', 2],
    ['dark', 3],
  ]) {
    test(`tokens resolve to the ${scheme} palette on the sign-in and Jobs screens`, async () => {
      const { context, page } = await openPage({ colorScheme: scheme });
      try {
        await page.goto(session.url);
        await page.locator('#lf').waitFor();
        for (const row of SIGN_IN) {
          assert.equal(await style(page, row[0], row[1]), rgb(row[column]), `${row[0]} ${row[1]} (${scheme})`);
        }
        await signInAsTechnician(page);
        for (const row of JOBS) {
          assert.equal(await style(page, row[0], row[1]), rgb(row[column]), `${row[0]} ${row[1]} (${scheme})`);
        }
      } finally {
        await context.close();
      }
    });
  }

  test('a danger button has white text in both schemes (Ink on its red would read at 2.7 to 1)', async () => {
    for (const [scheme, want] of [
      ['light', '#FFFFFF'],
      ['dark', '#FFFFFF'],
    ]) {
      const { context, page } = await openPage({ colorScheme: scheme });
      try {
        await page.goto(session.url);
        await page.locator('#lf').waitFor();
        const colours = await page.evaluate(() => {
          const b = document.createElement('button');
          b.className = 'btn danger';
          document.body.append(b);
          const s = getComputedStyle(b);
          return [s.backgroundColor, s.color];
        });
        assert.deepEqual(colours, [rgb('#B91C1C'), rgb(want)], scheme);
      } finally {
        await context.close();
      }
    }
  });
});

test("on a wide window the sign-in column is 560 wide, a tab screen's 880, both centred, the tab bar full width", async () => {
  const { context, page } = await openPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(session.url);
    // The sign-in hero fills the column edge to edge and meets the top of the window.
    const hero = await page.locator('.hero.dark').boundingBox();
    assert.deepEqual([hero.x, hero.y, hero.width], [(1280 - 560) / 2, 0, 560]);
    // The screen is at least the window's height, so the footer sits at the bottom.
    assert.equal((await page.locator('.screen').boundingBox()).height, 800);
    const footer = await page.locator('.footer').boundingBox();
    const margin = parseFloat(await style(page, '.footer', 'marginBottom'));
    assert.equal(footer.y + footer.height + margin, 800 - 24, 'footer ends at the content padding');
    await signInAsTechnician(page);
    const box = await page.locator('main.content').boundingBox();
    assert.equal(box.width, 880);
    assert.equal(box.x, (1280 - 880) / 2);
    const tabs = await page.locator('nav.tabs').boundingBox();
    assert.deepEqual([tabs.x, tabs.width], [0, 1280]);
    assert.equal(tabs.y + tabs.height, 800, 'tab bar sits on the bottom edge');
  } finally {
    await context.close();
  }
});

test('headings, body text and figures are drawn in the embedded typefaces', async () => {
  const { context, page } = await openPage();
  try {
    await signInAsTechnician(page);
    await page.evaluate(() => document.fonts.ready);
    const cdp = await context.newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument');
    const drawnIn = async (selector) => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      assert.ok(nodeId, `${selector} exists`);
      // The text node carries the glyphs; its parent is the styled element.
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      return fonts;
    };
    // Family names as the files name themselves ("Inter Variable" for Inter's variable cut).
    for (const [selector, family] of [
      ['h2.section', /^Inter Tight$/],
      ['.card.list .grow b', /^Inter( Variable)?$/],
      ['.tabs a span', /^Inter( Variable)?$/],
      // The tiles' figures: the head face, whose zero is plain (the monospace zero's dot reads as θ).
      ['.dark-head .tile b', /^Inter Tight$/],
    ]) {
      const fonts = await drawnIn(selector);
      assert.equal(fonts.length, 1, `${selector}: one font, got ${JSON.stringify(fonts)}`);
      assert.match(fonts[0].familyName, family, selector);
      assert.equal(fonts[0].isCustomFont, true, `${selector} drawn from a web font, not a system one`);
    }
  } finally {
    await context.close();
  }
});

describe('document shell', () => {
  // Keeps the application module from drawing, so the document's own placeholder stays.
  async function shellOnly(options) {
    const { context, page } = await openPage(options);
    await page.route('**/app.js', (route) =>
      route.fulfill({ status: 200, contentType: 'text/javascript', body: 'export {};' }),
    );
    await page.goto(session.url);
    await page.locator('#app > .loading > .spin').waitFor();
    return { context, page };
  }

  const spinnerAngle = (page) => page.locator('.spin').evaluate((el) => getComputedStyle(el).transform);

  for (const [motion, turns] of [
    ['no-preference', true],
    ['reduce', false],
  ]) {
    test(`the loading spinner ${turns ? 'turns' : 'stands still'} with reduced motion ${motion}`, async () => {
      const { context, page } = await shellOnly({ reducedMotion: motion });
      try {
        const samples = [];
        for (let i = 0; i < 4; i++) {
          samples.push(await spinnerAngle(page));
          await page.waitForTimeout(130);
        }
        assert.equal(new Set(samples).size > 1, turns, `transforms seen: ${samples.join(' | ')}`);
      } finally {
        await context.close();
      }
    });
  }

  test('before the first render only the accent spinner shows, centred in a tall field', async () => {
    for (const [scheme, bg, accent] of [
      ['light', '#F6F6F7', '#15803D'],
      ['dark', '#111113', '#4ADE80'],
    ]) {
      const { context, page } = await shellOnly({ colorScheme: scheme });
      try {
        const field = await page.locator('.loading').boundingBox();
        // Its box turns with it, so measure the untransformed size and the (fixed) centre.
        const spin = await page.locator('.spin').evaluate((el) => {
          const r = el.getBoundingClientRect();
          return { w: el.offsetWidth, h: el.offsetHeight, cx: r.x + r.width / 2, cy: r.y + r.height / 2 };
        });
        assert.ok(field.height >= 0.6 * 860, `field ${field.height} high`);
        assert.deepEqual([spin.w, spin.h], [32, 32]);
        assert.ok(Math.abs(spin.cx - 210) <= 1, `spinner centred across (${spin.cx})`);
        assert.ok(Math.abs(spin.cy - (field.y + field.height / 2)) <= 1, `spinner centred in its field (${spin.cy})`);
        assert.equal(await style(page, '.spin', 'borderTopColor'), rgb(accent));
        assert.equal(await style(page, 'body', 'backgroundColor'), rgb(bg));
      } finally {
        await context.close();
      }
    }
  });

  test('with scripting off the notice shows', async () => {
    const { context, page } = await openPage({ javaScriptEnabled: false });
    try {
      await page.goto(session.url);
      assert.equal((await page.locator('body').innerText()).trim(), 'This app needs JavaScript.');
    } finally {
      await context.close();
    }
  });
});

test('component layouts: equal button rows, list separators, unknown priorities, stacking', async () => {
  const { context, page } = await openPage();
  try {
    // The stylesheet alone, over a fixture, without the application drawing over it.
    await page.route('**/app.js', (route) =>
      route.fulfill({ status: 200, contentType: 'text/javascript', body: 'export {};' }),
    );
    await page.goto(session.url);
    const got = await page.evaluate(() => {
      document.getElementById('app').innerHTML = `
        <div class="screen"><main class="content" style="width:400px">
          <div class="row2" id="none"></div>
          <div class="row2" id="three"><button class="btn">a</button><button class="btn">b</button><button class="btn">c</button></div>
          <div class="row2 wrap" id="wrap"><button class="btn">a</button><button class="btn">b</button><button class="btn">c</button></div>
          <div class="card list" id="list"><a class="row">1</a><a class="row">2</a></div>
          <p style="color: rgb(1, 2, 3)"><span class="prio odd" id="odd">odd</span><span class="prio high" id="high">high</span></p>
        </main></div>
        <header class="bar" id="bar"></header><nav class="tabs" id="tabs"></nav>
        <div class="toast" id="toast"></div><div class="sheet-backdrop" id="backdrop"></div>`;
      const box = (el) => el.getBoundingClientRect();
      const s = (el) => getComputedStyle(el);
      const $ = (sel) => document.querySelector(sel);
      const three = [...$('#three').children].map((b) => Math.round(box(b).width));
      const wrap = [...$('#wrap').children].map((b) => [Math.round(box(b).x), Math.round(box(b).y)]);
      const rows = [...$('#list').children].map((r) => s(r).borderBottomWidth);
      return {
        noneHeight: box($('#none')).height,
        three,
        rowWidth: Math.round(box($('#three')).width),
        wrap,
        rows,
        odd: [s($('#odd')).backgroundColor, s($('#odd')).color, s($('#odd')).textTransform],
        high: [s($('#high')).backgroundColor, s($('#high')).color],
        stack: ['#bar', '#tabs', '#toast', '#backdrop'].map((sel) => s($(sel)).zIndex),
      };
    });
    assert.equal(got.noneHeight, 0, 'an empty button row takes no space');
    const third = (got.rowWidth - 2 * 8) / 3;
    for (const w of got.three) assert.ok(Math.abs(w - third) <= 1, `three buttons share a row: ${got.three}`);
    assert.equal(got.wrap[0][1], got.wrap[1][1], 'first two side by side');
    assert.ok(got.wrap[2][1] > got.wrap[0][1] && got.wrap[2][0] === got.wrap[0][0], 'third wraps under the first');
    assert.deepEqual(got.rows, ['1px', '0px'], 'the last row of a list has no separator');
    assert.deepEqual(got.odd, ['rgba(0, 0, 0, 0)', 'rgb(1, 2, 3)', 'uppercase']);
    assert.deepEqual(got.high, [rgb('#FEF3C7'), rgb('#92400E')]);
    assert.deepEqual(got.stack, ['2', '3', '10', '20']);
  } finally {
    await context.close();
  }
});

test('rendering the sign-in and Jobs screens requests nothing outside the page origin', async () => {
  const origin = new URL(session.url).origin;
  for (const scheme of ['light', 'dark']) {
    const { context, page } = await openPage({ colorScheme: scheme });
    const requests = [];
    context.on('request', (r) => requests.push(r.url()));
    try {
      await signInAsTechnician(page);
      await page.evaluate(() => document.fonts.ready);
      const outside = requests.filter((u) => new URL(u).origin !== origin && !/^(data|blob):/.test(u));
      assert.deepEqual(outside, [], scheme);
      const paths = new Set(requests.map((u) => new URL(u).pathname));
      for (const asset of [
        '/app.css',
        '/fonts/Inter.woff2',
        '/fonts/InterTight.woff2',
        '/img/norvane-logo-icon-white.svg',
      ]) {
        assert.ok(paths.has(asset), `${asset} was loaded (${scheme})`);
      }
    } finally {
      await context.close();
    }
  }
});
