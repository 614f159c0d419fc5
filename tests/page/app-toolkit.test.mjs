// The application module's pure parts, run in Node without a document: formatting,
// dates in the device's zone, the due badge, icons, company codes, storage and tabs.
import { test, describe, mock, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { DEMO_PERMISSIONS } from '../../web/demo.js';

const APP = new URL('../../web/app.js', import.meta.url).href;
// Importing the page must not touch storage: the session opens when start-up asks for it.
const importReads = [];
globalThis.localStorage = {
  getItem: (k) => {
    importReads.push(k);
    return null;
  },
  setItem() {},
  removeItem() {},
};
const app = await import(APP);
delete globalThis.localStorage;
const { html, trusted, h, money, num, parseDate, fmtTime, fmtDate, intlPhone, label, due, icon, ICONS, normaliseCode } =
  app;

const HOUR = 3600000;
const MIN = 60000;
// Zone-less service text (UTC+3) for an instant.
const local3 = (ms) => new Date(ms + 3 * HOUR).toISOString().slice(0, 19);

function withZone(zone, fn) {
  const before = process.env.TZ;
  process.env.TZ = zone;
  try {
    return fn();
  } finally {
    if (before === undefined) delete process.env.TZ;
    else process.env.TZ = before;
  }
}

afterEach(() => mock.timers.reset());

test('importing the application module reads no stored session', () => {
  assert.deepEqual(importReads, []);
  assert.equal(app.me, null);
});

describe('markup', () => {
  test('every interpolated value is escaped unless it is markup', () => {
    const hostile = '<img src=x onerror="alert(1)">';
    const cases = [
      [html`<b>${hostile}</b>`, '<b>&lt;img src=x onerror=&quot;alert(1)&quot;&gt;</b>'],
      [html`<a title="${`x" onmouseover="y`}">`, '<a title="x&quot; onmouseover=&quot;y">'],
      [html`<p>${html`<i>${'&'}</i>`}</p>`, '<p><i>&amp;</i></p>'],
      [html`<ul>${['<a>', html`<li>b</li>`, null]}</ul>`, '<ul>&lt;a&gt;<li>b</li></ul>'],
      [html`${null}${undefined}${false}|${0}|${''}|${true}`, '|0||true'],
      [html`${trusted('<svg></svg>')}`, '<svg></svg>'],
      [html`${{ toString: () => '<b>' }}`, '&lt;b&gt;'],
    ];
    for (const [got, want] of cases) assert.equal(String(got), want);
  });

  test('a template may span lines: breaks vanish beside tags and values, and are a space elsewhere', () => {
    const who = 'Ann';
    const got = html`
      <div class="a"
        id="b">
        <p>Hello ${who},
          welcome.</p>
        ${html`<i>x</i>`}
      </div>`;
    assert.equal(String(got), '<div class="a" id="b"><p>Hello Ann, welcome.</p><i>x</i></div>');
  });
});

describe('escaping and numbers', () => {
  test('h escapes the five markup characters and turns absent values into nothing', () => {
    for (const [input, want] of [
      [null, ''],
      [undefined, ''],
      ['', ''],
      [0, '0'],
      [false, 'false'],
      [`a<b"c'&d`, 'a&lt;b&quot;c&#39;&amp;d'],
      ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'],
    ])
      assert.equal(h(input), want, `h(${JSON.stringify(input)})`);
  });

  test('money and num group digits in en-KE and show a dash for nothing', () => {
    for (const [fn, input, want] of [
      [money, 148300, 'KES 148,300'],
      [money, 0, 'KES 0'],
      [money, null, '–'],
      [money, undefined, '–'],
      [money, 1234.5, 'KES 1,235'],
      [money, -2000, 'KES -2,000'],
      [num, 1284, '1,284'],
      [num, 0, '0'],
      [num, null, '–'],
      [num, 2.34567, '2.346'],
      [num, 1.5, '1.5'],
    ])
      assert.equal(fn(input), want, `${fn.name}(${input})`);
  });

  test('intlPhone keeps digits and writes a leading 0 as 254', () => {
    for (const [input, want] of [
      ['0733 456 789', '254733456789'],
      ['+254 733 456 789', '254733456789'],
      ['733456789', '733456789'],
      [undefined, ''],
      [null, ''],
      ['', ''],
    ])
      assert.equal(intlPhone(input), want, String(input));
  });

  test('label turns codes into sentence case, acronyms of the trade kept in capitals', () => {
    for (const [input, want] of [
      ['SERVICE_DEGRADATION', 'Service degradation'],
      ['HIGH', 'High'],
      ['LOS', 'LOS'],
      ['FAT_FULL', 'FAT full'],
      ['ONU_LOS_ALARM', 'ONU LOS alarm'],
      ['PON_PORT_DOWN', 'PON port down'],
      ['CLOSED', 'Closed'],
      ['IDLE', 'Idle'],
      [null, ''],
      ['', ''],
      ['new', 'New'],
    ])
      assert.equal(label(input), want);
  });
});

describe('dates', () => {
  test('parseDate reads zone-less texts as UTC+3 and keeps a given zone', () => {
    for (const [input, iso] of [
      ['2024-11-02T09:00:00', '2024-11-02T06:00:00.000Z'],
      ['2024-11-02T09:00:00Z', '2024-11-02T09:00:00.000Z'],
      ['2024-11-02T09:00:00z', '2024-11-02T09:00:00.000Z'],
      ['2024-11-02T09:00:00.250Z', '2024-11-02T09:00:00.250Z'],
      ['2024-11-02T09:00:00+01:00', '2024-11-02T08:00:00.000Z'],
      ['2024-11-02T09:00:00-0230', '2024-11-02T11:30:00.000Z'],
    ])
      assert.equal(parseDate(input).toISOString(), iso, input);
    assert.equal(parseDate(''), null);
    assert.equal(parseDate(null), null);
    assert.equal(parseDate(undefined), null);
  });

  test('fmtDate shows the day in the device zone', () => {
    const text = '2024-11-02T23:30:00'; // 20:30 UTC
    assert.equal(
      withZone('Africa/Nairobi', () => fmtDate(text)),
      '2 Nov',
    );
    assert.equal(
      withZone('Asia/Tokyo', () => fmtDate(text)),
      '3 Nov',
    );
    assert.equal(
      withZone('America/New_York', () => fmtDate(text)),
      '2 Nov',
    );
    assert.equal(fmtDate(''), '');
    assert.equal(fmtDate('not a date'), '');
  });

  test('fmtTime shows the time for today and the date otherwise, in the device zone', () => {
    mock.timers.enable({ apis: ['Date'], now: Date.parse('2024-11-02T10:00:00Z') });
    const cases = [
      // zone, service text, shown
      ['Asia/Tokyo', '2024-11-02T08:05:00+09:00', '08:05'],
      ['Asia/Tokyo', '2024-11-01T23:59:00+09:00', '1 Nov'],
      ['Africa/Nairobi', '2024-11-02T00:30:00', '00:30'],
      // the same instant is yesterday evening on the US west coast
      ['America/Los_Angeles', '2024-11-02T00:30:00', '1 Nov'],
      ['America/Los_Angeles', '2024-11-02T12:15:00', '02:15'],
    ];
    for (const [zone, text, want] of cases)
      assert.equal(
        withZone(zone, () => fmtTime(text)),
        want,
        `${zone} ${text}`,
      );
    assert.equal(fmtTime(null), '');
    assert.equal(fmtTime('garbage'), '');
  });

  test('fmtTime and fmtDate read as the date formatted in the device zone, in each language', async () => {
    const { language, locale, setLanguage } = await import(new URL('../../web/lib/lang.js', import.meta.url).href);
    const was = language();
    // The day the clocks go forward on the US west coast.
    mock.timers.enable({ apis: ['Date'], now: Date.parse('2024-03-10T18:00:00Z') });
    const texts = ['2024-03-10T10:30:00Z', '2024-03-10T09:59:00Z', '2024-03-10T00:05:00', '2024-02-29T23:59:00Z'];
    const zones = ['Africa/Nairobi', 'America/Los_Angeles', 'Asia/Kolkata', 'Pacific/Chatham'];
    try {
      for (const code of ['en', 'sw']) {
        setLanguage(code);
        for (const zone of zones)
          for (const text of texts)
            withZone(zone, () => {
              const d = parseDate(text);
              const day = d.toLocaleDateString(locale(), { day: 'numeric', month: 'short' });
              const today = d.toDateString() === new Date().toDateString();
              const shown = today ? d.toLocaleTimeString(locale(), { hour: '2-digit', minute: '2-digit' }) : day;
              assert.equal(fmtTime(text), shown, `${code} ${zone} ${text}`);
              assert.equal(fmtDate(text), day, `${code} ${zone} ${text}`);
            });
      }
    } finally {
      setLanguage(was);
    }
  });
});

describe('due badge', () => {
  const NOW = Date.parse('2024-11-02T10:00:00Z');
  const at = (minutes) => local3(NOW + minutes * MIN);

  test('minutes, hours, lateness and state classes', () => {
    mock.timers.enable({ apis: ['Date'], now: NOW });
    const cases = [
      // ticket, markup
      [{ slaDueAt: at(40) }, '<span class="due soon">due in 40 min</span>'],
      [{ slaDueAt: at(150) }, '<span class="due">due in 3 h</span>'],
      [{ slaDueAt: at(-75) }, '<span class="due late">75 min late</span>'],
      [{ slaDueAt: at(0) }, '<span class="due soon">due in 0 min</span>'],
      [{ slaDueAt: at(30), overdue: true }, '<span class="due late">30 min late</span>'],
      [{ slaDueAt: at(120) }, '<span class="due">due in 2 h</span>'],
      [{ slaDueAt: at(119) }, '<span class="due">due in 119 min</span>'],
      [{ slaDueAt: at(60) }, '<span class="due">due in 60 min</span>'],
      [{ slaDueAt: at(59) }, '<span class="due soon">due in 59 min</span>'],
      // a half minute rounds towards the later value
      [{ slaDueAt: at(-2.5) }, '<span class="due late">2 min late</span>'],
      [{ slaDueAt: at(2.5) }, '<span class="due soon">due in 3 min</span>'],
      [{ slaDueAt: at(-0.4) }, '<span class="due soon">due in 0 min</span>'],
      // hours round halves up, late or not
      [{ slaDueAt: at(-150) }, '<span class="due late">3 h late</span>'],
      [{ slaDueAt: at(-120) }, '<span class="due late">2 h late</span>'],
      [{ slaDueAt: at(-119) }, '<span class="due late">119 min late</span>'],
      // a given zone is used as is
      [{ slaDueAt: new Date(NOW + 45 * MIN).toISOString() }, '<span class="due soon">due in 45 min</span>'],
      // the resolution time stands in for a missing response time
      [{ slaResolutionDueAt: at(300) }, '<span class="due">due in 5 h</span>'],
      [{ slaDueAt: '', slaResolutionDueAt: at(300) }, '<span class="due">due in 5 h</span>'],
      [{ slaDueAt: at(10), slaResolutionDueAt: at(300) }, '<span class="due soon">due in 10 min</span>'],
      [{ overdue: true }, ''],
      [{}, ''],
      [{ slaDueAt: 'soon' }, ''],
      // only a real true is the service's flag
      [{ slaDueAt: at(90), overdue: 'true' }, '<span class="due">due in 90 min</span>'],
    ];
    for (const [ticket, want] of cases) assert.equal(String(due(ticket)), want, JSON.stringify(ticket));
  });
});

describe('icons', () => {
  test('the sixteen drawings, each a stroked svg; an unknown name draws nothing', () => {
    assert.deepEqual(Object.keys(ICONS), [
      'wrench',
      'ticket',
      'search',
      'trend',
      'grid',
      'back',
      'chevron',
      'phone',
      'chat',
      'pin',
      'camera',
      'check',
      'plus',
      'out',
      'sliders',
      'restart',
    ]);
    for (const name of Object.keys(ICONS)) {
      const svg = String(icon(name));
      assert.match(svg, /^<svg class="i" viewBox="0 0 24 24" aria-hidden="true"><(path|circle|rect) .+<\/svg>$/, name);
      assert.doesNotMatch(svg, /fill=|stroke=/, `${name} leaves colour to the stylesheet`);
    }
    assert.equal(String(icon('nope')), '<svg class="i" viewBox="0 0 24 24" aria-hidden="true"></svg>');
    assert.equal(String(icon('toString')), '<svg class="i" viewBox="0 0 24 24" aria-hidden="true"></svg>');
  });
});

test('company codes are trimmed, upper-cased and cut to the first label of an address', () => {
  for (const [typed, want] of [
    ['  qopnet ', 'QOPNET'],
    ['QOPNET', 'QOPNET'],
    ['https://qopnet.norvane.africa/dashboard', 'QOPNET'],
    ['http://acme.example', 'ACME'],
    ['acme.norvane.africa', 'ACME'],
    ['demo', 'DEMO'],
    ['HTTPS://x', 'X'],
  ])
    assert.equal(normaliseCode(typed), want, typed);
});

// Each case opens the session over its own storage, as a page load would.
async function loadWith(items, { throwing = false } = {}) {
  const data = new Map(Object.entries(items));
  globalThis.localStorage = {
    getItem: (k) => {
      if (throwing) throw new Error('denied');
      return data.has(k) ? data.get(k) : null;
    },
    setItem: (k, v) => {
      if (throwing) throw new Error('full');
      data.set(k, String(v));
    },
    removeItem: (k) => {
      if (throwing) throw new Error('denied');
      data.delete(k);
    },
  };
  try {
    app.openSession();
    return { mod: app, data };
  } finally {
    delete globalThis.localStorage;
  }
}
const session = (perms, extra = {}) => ({
  'nvt.session': JSON.stringify({ token: 'tk', tenant: 'ACME', perms, modules: null, ...extra }),
});
const tabIds = (mod) => mod.myTabs().map((t) => t.id);

describe('session store and tabs', () => {
  test('store reads JSON under nvt., and faults count as nothing', async () => {
    const { mod, data } = await loadWith({ 'nvt.last': '{"tenant":"ACME","email":"a@b.c"}', 'nvt.bad': '{oops' });
    globalThis.localStorage = {
      getItem: (k) => data.get(k) ?? null,
      setItem: (k, v) => data.set(k, v),
      removeItem: (k) => data.delete(k),
    };
    try {
      assert.deepEqual(mod.store.get('last'), { tenant: 'ACME', email: 'a@b.c' });
      assert.equal(mod.store.get('bad'), null);
      assert.equal(mod.store.get('missing'), null);
      mod.store.set('x', { a: [1] });
      assert.equal(data.get('nvt.x'), '{"a":[1]}');
      mod.store.del('x');
      assert.equal(data.has('nvt.x'), false);
    } finally {
      delete globalThis.localStorage;
    }
    const broken = await loadWith(session(['BILLING:SUBSCRIBERS:VIEW']), { throwing: true });
    assert.equal(broken.mod.me, null, 'unreadable storage: nobody signed in');
  });

  test('a stored session that does not parse or has no token signs nobody in', async () => {
    for (const stored of ['{oops', '42', '[]', '{"tenant":"ACME"}', 'null']) {
      const { mod } = await loadWith({ 'nvt.session': stored });
      assert.equal(mod.me, null, stored);
      assert.equal(mod.can('BILLING:SUBSCRIBERS:VIEW'), false);
      assert.deepEqual(tabIds(mod), []);
    }
  });

  test('tab rules follow the permission codes', async () => {
    const cases = [
      [['CRM:LEADS:VIEW'], { modules: null }, ['sales']],
      [['CRM:LEADS:VIEW'], { modules: [] }, []],
      [['CRM:LEADS:VIEW'], { modules: ['BILLING', 'CRM'] }, ['sales']],
      [['HELPDESK:TICKETS:VIEW'], {}, []],
      [['HELPDESK:TICKETS:VIEW', 'HELPDESK:TICKETS:EDIT'], {}, ['jobs']],
      [['HELPDESK:TICKETS:ASSIGN'], {}, ['tickets']],
      [['HELPDESK:TICKETS:VIEW_ALL'], {}, ['tickets']],
      [['BILLING:REFUNDS_APPROVE'], {}, ['admin']],
      [['REPORTS:REVENUE:VIEW'], {}, ['admin']],
      [['SYSTEM:PLATFORM:MANAGE'], {}, ['admin']],
      [['BILLING:APPROVALS:MANAGE'], {}, ['admin']],
      [['billing:subscribers:view'], {}, []],
      [['BILLING:SUBSCRIBERS:VIEW'], {}, ['customers']],
      [DEMO_PERMISSIONS.tech, { modules: ['CRM'] }, ['jobs', 'customers']],
      [DEMO_PERMISSIONS.support, { modules: ['CRM'] }, ['jobs', 'tickets', 'customers']],
      [DEMO_PERMISSIONS.sales, { modules: ['CRM'] }, ['customers', 'sales']],
      [DEMO_PERMISSIONS.admin, { modules: ['CRM'] }, ['jobs', 'tickets', 'customers', 'sales', 'admin']],
    ];
    for (const [perms, extra, want] of cases) {
      const { mod } = await loadWith(session([...perms], extra));
      assert.deepEqual(tabIds(mod), want, `${perms.join(',')} ${JSON.stringify(extra)}`);
    }
  });

  test('can compares whole codes; canAny needs one', async () => {
    const { mod } = await loadWith(session(['HELPDESK:TICKETS:VIEW']));
    assert.equal(mod.can('HELPDESK:TICKETS:VIEW'), true);
    assert.equal(mod.can('HELPDESK:TICKETS'), false);
    assert.equal(mod.can('helpdesk:tickets:view'), false);
    assert.equal(mod.canAny('X', 'HELPDESK:TICKETS:VIEW'), true);
    assert.equal(mod.canAny('X', 'Y'), false);
    assert.equal(mod.canAny(), false);
    assert.deepEqual(
      mod.TABS.map((t) => [t.id, t.label, t.icon]),
      [
        ['jobs', 'Jobs', 'wrench'],
        ['tickets', 'Tickets', 'ticket'],
        ['customers', 'Customers', 'search'],
        ['sales', 'Sales', 'trend'],
        ['admin', 'Admin', 'grid'],
      ],
    );
  });
});
