// Backend client: headers, transports, the status and envelope mapping, and the
// query builder, against a fake host bridge and a fake fetch.
import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';

const API_URL = new URL('../../web/api.js', import.meta.url).href;
let fresh = 0;

/**
 * Imports a new instance of the client. With `answer`, a host bridge is defined first
 * (the client looks it up once at load); without it, the client runs as in a plain browser.
 */
async function loadClient({ answer } = {}) {
  const calls = [];
  if (answer) {
    globalThis.__hostBridge = {
      runCommand: (command, args) => {
        calls.push({ command, args });
        return answer(command, args);
      },
      openLink: async () => {},
    };
  } else {
    delete globalThis.__hostBridge;
  }
  const mod = await import(`${API_URL}?instance=${++fresh}`);
  delete globalThis.__hostBridge;
  return { ...mod, calls };
}

const ok = (data) => async () => ({ status: 200, body: JSON.stringify({ success: true, message: 'OK', data }) });

let fetchCalls;
let fetchAnswer;
const realFetch = globalThis.fetch;
const navigatorDescriptor = Object.getOwnPropertyDescriptor(globalThis, 'navigator');

function setOnline(onLine) {
  Object.defineProperty(globalThis, 'navigator', { value: { onLine }, configurable: true, writable: true });
}

beforeEach(() => {
  fetchCalls = [];
  fetchAnswer = async () =>
    new Response(JSON.stringify({ success: true, message: 'OK', data: 'via fetch' }), { status: 200 });
  globalThis.fetch = async (url, init) => {
    fetchCalls.push({ url, init });
    return fetchAnswer(url, init);
  };
  setOnline(true);
});

afterEach(() => {
  globalThis.fetch = realFetch;
  if (navigatorDescriptor) Object.defineProperty(globalThis, 'navigator', navigatorDescriptor);
  else delete globalThis.navigator;
  mock.timers.reset();
});

describe('ApiError', () => {
  test('carries a status and a message, with a fallback text for an empty one', async () => {
    const { ApiError } = await loadClient();
    const e = new ApiError(404, 'Not found');
    assert.ok(e instanceof Error);
    assert.equal(e.status, 404);
    assert.equal(e.message, 'Not found');
    for (const empty of ['', undefined, null]) {
      assert.equal(new ApiError(500, empty).message, 'Something went wrong. Please try again.');
    }
  });

  test('the demo company code is DEMO', async () => {
    const { DEMO_CODE } = await loadClient();
    assert.equal(DEMO_CODE, 'DEMO');
  });
});

describe('endpoint table', () => {
  // [member, arguments, method, path, body text or null]
  const table = [
    [
      'login',
      ['QOPNET', 'a@b.c', 'pw'],
      'POST',
      '/api/auth/login',
      '{"tenantCode":"QOPNET","email":"a@b.c","password":"pw"}',
    ],
    ['refresh', [], 'POST', '/api/auth/refresh', null],
    ['permissions', [], 'GET', '/api/auth/permissions', null],
    ['companyInfo', ['QOPNET'], 'GET', '/api/public/tenant-info?tenantCode=QOPNET', null],
    ['techDashboard', [], 'GET', '/api/tickets/technician-dashboard', null],
    ['tickets', [], 'GET', '/api/tickets?size=50', null],
    ['tickets', [{ openOnly: true, size: 10 }], 'GET', '/api/tickets?size=10&openOnly=true', null],
    ['ticket', ['t1'], 'GET', '/api/tickets/t1', null],
    ['ticketMeta', [], 'GET', '/api/tickets/meta', null],
    [
      'setStatus',
      ['t1', 'RESOLVED', 'Swapped ONU'],
      'PATCH',
      '/api/tickets/t1/status',
      '{"status":"RESOLVED","resolution":"Swapped ONU"}',
    ],
    ['setStatus', ['t1', 'ACKNOWLEDGED'], 'PATCH', '/api/tickets/t1/status', '{"status":"ACKNOWLEDGED"}'],
    ['assign', ['t1', 'u-tech2'], 'PATCH', '/api/tickets/t1/assign', '{"userId":"u-tech2"}'],
    ['comment', ['t1', 'On my way'], 'POST', '/api/tickets/t1/comments', '{"body":"On my way","isInternal":true}'],
    ['comment', ['t1', 'Hi', false], 'POST', '/api/tickets/t1/comments', '{"body":"Hi","isInternal":false}'],
    [
      'newTicket',
      [{ subject: 'X', subscriberId: 's-1' }],
      'POST',
      '/api/tickets',
      '{"subject":"X","subscriberId":"s-1"}',
    ],
    ['ticketsFor', ['s-1001'], 'GET', '/api/tickets/by-subscriber/s-1001', null],
    ['technicians', [], 'GET', '/api/subscribers/technicians', null],
    [
      'ping',
      [-1.2, 36.8, 12],
      'POST',
      '/api/technicians/location-ping',
      '{"latitude":-1.2,"longitude":36.8,"accuracy":12,"deviceInfo":"Rodorav Avav app"}',
    ],
    [
      'ping',
      [-1.2, 36.8, 12, '2025-03-01T10:42:00'],
      'POST',
      '/api/technicians/location-ping',
      '{"latitude":-1.2,"longitude":36.8,"accuracy":12,"deviceInfo":"Rodorav Avav app","recordedAt":"2025-03-01T10:42:00"}',
    ],
    ['search', ['Joy W'], 'GET', '/api/subscribers/search?query=Joy%20W', null],
    ['search', [''], 'GET', '/api/subscribers/search', null],
    ['search', ['Mr.. Kamau'], 'GET', '/api/subscribers/search?query=Mr%2E%2E%20Kamau', null],
    ['subscriber', ['s-1'], 'GET', '/api/subscribers/s-1', null],
    ['timeline', ['s-1'], 'GET', '/api/subscribers/s-1/timeline', null],
    ['activeSubscription', ['s-1'], 'GET', '/api/subscriptions/subscriber/s-1/active', null],
    ['sessions', ['joy'], 'GET', '/api/sessions?search=joy&size=5', null],
    ['redial', ['s-1'], 'POST', '/api/subscribers/s-1/redial', null],
    [
      'extend',
      ['sub-1', 1, 'Outage'],
      'POST',
      '/api/subscriptions/sub-1/quick-extend',
      '{"daysGranted":1,"notes":"Outage"}',
    ],
    [
      'stk',
      ['s-1', 2000, '0712345789'],
      'POST',
      '/api/payments/mpesa/stk-push',
      '{"subscriberId":"s-1","amount":2000,"phone":"0712345789"}',
    ],
    ['stkStatus', ['ws_CO_1'], 'GET', '/api/payments/stk-status?checkoutId=ws_CO_1', null],
    [
      'cash',
      ['s-1', 500, 'R-9'],
      'POST',
      '/api/payments/manual',
      '{"subscriberId":"s-1","amount":500,"providerRef":"R-9","provider":"CASH"}',
    ],
    ['device', ['onu-s-1'], 'GET', '/api/network-devices/onu-s-1', null],
    ['leads', [], 'GET', '/api/crm/leads?size=50', null],
    ['leads', [{ stage: 'NEW' }], 'GET', '/api/crm/leads?size=50&stage=NEW', null],
    ['leadStats', [], 'GET', '/api/crm/leads/stats', null],
    ['newLead', [{ fullName: 'Ann', phone: '07' }], 'POST', '/api/crm/leads', '{"fullName":"Ann","phone":"07"}'],
    ['leadStage', ['l1', 'LOST', 'Too far'], 'PATCH', '/api/crm/leads/l1/stage', '{"stage":"LOST","reason":"Too far"}'],
    ['nearby', [-1.22, 36.89], 'GET', '/api/infrastructure/nodes/nearby?lat=-1.22&lon=36.89&radiusM=300', null],
    ['nearby', [-1.22, 36.89, 500], 'GET', '/api/infrastructure/nodes/nearby?lat=-1.22&lon=36.89&radiusM=500', null],
    ['passives', ['n1'], 'GET', '/api/infrastructure/nodes/n1/passive-devices', null],
    ['summary', [], 'GET', '/api/dashboard/summary', null],
    ['approvals', [], 'GET', '/api/approvals?status=PENDING&size=50', null],
    ['approve', ['a1', 'Seen the receipt'], 'POST', '/api/approvals/a1/approve', '{"note":"Seen the receipt"}'],
    ['approve', ['a1'], 'POST', '/api/approvals/a1/approve', '{}'],
    ['reject', ['a2', 'No'], 'POST', '/api/approvals/a2/reject', '{"note":"No"}'],
    // An odd id stays one path segment: it can never name another endpoint.
    [
      'approve',
      ['a/../../subscribers/9/redial?x'],
      'POST',
      '/api/approvals/a%2F..%2F..%2Fsubscribers%2F9%2Fredial%3Fx/approve',
      '{}',
    ],
    ['alerts', [], 'GET', '/api/network-devices/monitoring/alerts', null],
    ['losOnus', [], 'GET', '/api/network-devices/onus?phaseState=los&size=20', null],
  ];

  test('every member sends its method, path, query and JSON body through the host relay', async () => {
    const client = await loadClient({ answer: ok(1) });
    client.setSession({ token: 'tok', tenant: 'QOPNET' });
    for (const [member, args, method, path, body] of table) {
      client.calls.length = 0;
      assert.equal(await client.api[member](...args), 1, member);
      assert.equal(client.calls.length, 1, member);
      const { command, args: sent } = client.calls[0];
      assert.equal(command, 'api', member);
      assert.deepEqual({ method: sent.method, path: sent.path, body: sent.body }, { method, path, body }, member);
      assert.equal(sent.headers['Content-Type'], body === null ? undefined : 'application/json', member);
    }
    const tested = new Set(table.map(([m]) => m));
    const untested = Object.keys(client.api).filter((m) => !tested.has(m) && m !== 'attach');
    assert.deepEqual(untested, []);
  });
});

describe('headers', () => {
  const cases = [
    {
      name: 'signed out: Accept only',
      session: null,
      call: (api) => api.techDashboard(),
      headers: { Accept: 'application/json' },
    },
    {
      name: 'signed in: bearer token and company',
      session: { token: 'tok', tenant: 'QOPNET' },
      call: (api) => api.techDashboard(),
      headers: { Accept: 'application/json', Authorization: 'Bearer tok', 'X-Tenant-Code': 'QOPNET' },
    },
    {
      name: 'sign-in names its own company and carries no token',
      session: { token: 'old', tenant: 'OTHER' },
      call: (api) => api.login('QOPNET', 'a@b.c', 'pw'),
      headers: { Accept: 'application/json', 'X-Tenant-Code': 'QOPNET', 'Content-Type': 'application/json' },
    },
    {
      name: 'company look-up names its own company and carries no token',
      session: { token: 'old', tenant: 'OTHER' },
      call: (api) => api.companyInfo('ACME'),
      headers: { Accept: 'application/json', 'X-Tenant-Code': 'ACME' },
    },
    {
      name: 'an empty company of the call still counts as its own: no company header, the token stays',
      session: { token: 'tok', tenant: 'OTHER' },
      call: (api) => api.companyInfo(''),
      headers: { Accept: 'application/json', Authorization: 'Bearer tok' },
    },
    {
      name: 'a session without a token sends only its company',
      session: { token: '', tenant: 'QOPNET' },
      call: (api) => api.permissions(),
      headers: { Accept: 'application/json', 'X-Tenant-Code': 'QOPNET' },
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const client = await loadClient({ answer: ok(null) });
      client.setSession(c.session);
      await c.call(client.api);
      assert.deepEqual(client.calls[0].args.headers, c.headers);
    });
  }

  test('a call in flight keeps the headers it started with', async () => {
    let release;
    const client = await loadClient({
      answer: () =>
        new Promise((r) => {
          release = r;
        }),
    });
    client.setSession({ token: 'tok', tenant: 'QOPNET' });
    const pending = client.api.summary();
    client.setSession(null);
    release({ status: 200, body: '{"success":true,"data":7}' });
    assert.equal(await pending, 7);
    assert.equal(client.calls[0].args.headers.Authorization, 'Bearer tok');
    const later = client.api.summary();
    release({ status: 200, body: '{"success":true,"data":8}' });
    assert.equal(await later, 8);
    assert.equal(client.calls[1].args.headers.Authorization, undefined);
  });

  test('absent body members are left out, null ones are sent', async () => {
    const client = await loadClient({ answer: ok(null) });
    await client.api.newTicket({ subject: 'S', assignedToId: undefined, description: null });
    assert.equal(client.calls[0].args.body, '{"subject":"S","description":null}');
  });
});

describe('transports', () => {
  test('the host relay answers a JSON request', async () => {
    const client = await loadClient({ answer: ok({ a: 1 }) });
    client.setSession({ token: 'tok', tenant: 'QOPNET' });
    assert.deepEqual(await client.api.assign('t1', 'u2'), { a: 1 });
    assert.deepEqual(client.calls, [
      {
        command: 'api',
        args: {
          method: 'PATCH',
          path: '/api/tickets/t1/assign',
          body: '{"userId":"u2"}',
          headers: {
            Accept: 'application/json',
            Authorization: 'Bearer tok',
            'X-Tenant-Code': 'QOPNET',
            'Content-Type': 'application/json',
          },
        },
      },
    ]);
    assert.equal(fetchCalls.length, 0);
  });

  test('an upload goes to the upload relay without a method and without a JSON body', async () => {
    const client = await loadClient({ answer: ok({ id: 'f1' }) });
    client.setSession({ token: 'tok', tenant: 'QOPNET' });
    assert.deepEqual(await client.api.attach('t1', 'a.jpg', 'image/jpeg', 'AAEC'), { id: 'f1' });
    assert.deepEqual(client.calls, [
      {
        command: 'api_upload',
        args: {
          path: '/api/tickets/t1/attachments',
          field: 'file',
          fileName: 'a.jpg',
          contentType: 'image/jpeg',
          data: 'AAEC',
          headers: { Accept: 'application/json', Authorization: 'Bearer tok', 'X-Tenant-Code': 'QOPNET' },
        },
      },
    ]);
  });

  test('without the host, requests go to the own origin under /api', async () => {
    const client = await loadClient();
    client.setSession({ token: 'tok', tenant: 'QOPNET' });
    assert.equal(await client.api.approve('a1'), 'via fetch');
    assert.equal(fetchCalls.length, 1);
    const { url, init } = fetchCalls[0];
    assert.equal(url, '/api/api/approvals/a1/approve');
    assert.equal(init.method, 'POST');
    assert.equal(init.body, '{}');
    assert.deepEqual(init.headers, {
      Accept: 'application/json',
      Authorization: 'Bearer tok',
      'X-Tenant-Code': 'QOPNET',
      'Content-Type': 'application/json',
    });
    await client.api.summary();
    assert.equal(fetchCalls[1].init.body, undefined);
    assert.equal(fetchCalls[1].init.method, 'GET');
  });

  test('without the host, an upload is a multipart form with the decoded bytes', async () => {
    const client = await loadClient();
    client.setSession({ token: 'tok', tenant: 'QOPNET' });
    await client.api.attach('t9', 'site.jpg', 'image/jpeg', Buffer.from([0xff, 0xd8, 0x00, 0x7f]).toString('base64'));
    const { url, init } = fetchCalls[0];
    assert.equal(url, '/api/api/tickets/t9/attachments');
    assert.equal(init.method, 'POST');
    assert.deepEqual(init.headers, {
      Accept: 'application/json',
      Authorization: 'Bearer tok',
      'X-Tenant-Code': 'QOPNET',
    });
    assert.ok(init.body instanceof FormData);
    const file = init.body.get('file');
    assert.equal(file.name, 'site.jpg');
    assert.equal(file.type, 'image/jpeg');
    assert.deepEqual([...new Uint8Array(await file.arrayBuffer())], [0xff, 0xd8, 0x00, 0x7f]);
  });

  for (const withBridge of [true, false]) {
    test(`the demo company never leaves the page (${withBridge ? 'with' : 'without'} the host)`, async () => {
      mock.timers.enable({ apis: ['setTimeout'] });
      const client = await loadClient(withBridge ? { answer: ok('host') } : {});
      client.setSession({ token: 'demo-token-admin', tenant: 'DEMO' });
      const pending = client.api.summary();
      mock.timers.tick(450);
      const summary = await pending;
      assert.equal(summary.activeSubscribers, 1284);
      const upload = client.api.attach('t1', 'a.jpg', 'image/jpeg', 'AAEC');
      mock.timers.tick(450);
      assert.deepEqual(await upload, { id: 'f1', fileName: 'photo.jpg' });
      const signIn = client.api.login('DEMO', 'tech@demo', 'vexa');
      mock.timers.tick(450);
      assert.equal((await signIn).role, 'Tech');
      assert.equal(client.calls.length, 0);
      assert.equal(fetchCalls.length, 0);
    });
  }
});

describe('status and envelope', () => {
  // [what, status, body text, expected result or { error: [status, message] }]
  const cases = [
    ['an envelope yields its data', 200, '{"success":true,"message":"OK","data":{"a":1}}', { a: 1 }],
    ['an envelope whose data is null yields null', 200, '{"success":true,"message":"OK","data":null}', null],
    [
      'success without data is returned whole',
      200,
      '{"success":true,"message":"OK"}',
      { success: true, message: 'OK' },
    ],
    ['a bare record is returned as it came', 200, '{"token":"x","expiresIn":5}', { token: 'x', expiresIn: 5 }],
    ['data without success is no envelope', 200, '{"data":5}', { data: 5 }],
    ['an array is returned as it came', 200, '[1,2]', [1, 2]],
    ['an empty body yields null', 200, '', null],
    ['a body that is no JSON yields null', 200, 'hello', null],
    ['204 without a body yields null', 204, '', null],
    [
      'success false fails with status 200 and the message',
      200,
      '{"success":false,"message":"Plan is locked"}',
      { error: [200, 'Plan is locked'] },
    ],
    [
      'success false without a message uses the fallback',
      200,
      '{"success":false}',
      { error: [200, 'Something went wrong. Please try again.'] },
    ],
    [
      'a 500 that is no JSON uses the fallback',
      500,
      '<html>Bad gateway</html>',
      { error: [500, 'Something went wrong. Please try again.'] },
    ],
    [
      "a 404 carries the answer's message",
      404,
      '{"success":false,"message":"Not found"}',
      { error: [404, 'Not found'] },
    ],
    [
      'an error status fails even with success true',
      502,
      '{"success":true,"data":1}',
      { error: [502, 'Something went wrong. Please try again.'] },
    ],
    ['a 3xx that reached the page is a failure', 302, '', { error: [302, 'Something went wrong. Please try again.'] }],
    ['403 without a message', 403, '', { error: [403, "You don't have access to that."] }],
    ['403 with a message', 403, '{"message":"Only admins can do that."}', { error: [403, 'Only admins can do that.'] }],
    [
      "401 to any other call ignores the answer's own text and ends the session",
      401,
      '{"message":"Wrong email or password."}',
      { error: [401, 'Please sign in again.', 'signed-out'] },
      'permissions',
    ],
    [
      "401 to the sign-in is a refusal with the answer's own text",
      401,
      '{"message":"Wrong email or password."}',
      { error: [401, 'Wrong email or password.', 'status'] },
    ],
    [
      '401 to the sign-in without a text says what may be wrong',
      401,
      '',
      { error: [401, 'Wrong company code, e-mail or password.', 'status'] },
    ],
    [
      'a message that is not text is not shown',
      400,
      '{"success":false,"message":{"x":1}}',
      { error: [400, 'Something went wrong. Please try again.'] },
    ],
  ];

  for (const [what, status, body, expected, name = 'login'] of cases) {
    test(what, async () => {
      const client = await loadClient({ answer: async () => ({ status, body }) });
      const call = client.api[name]('QOPNET', 'a@b.c', 'pw');
      if (expected && typeof expected === 'object' && 'error' in expected) {
        await assert.rejects(call, (e) => {
          assert.ok(e instanceof client.ApiError);
          const [code, message, kind] = expected.error;
          assert.deepEqual([e.status, e.message], [code, message]);
          if (kind) assert.equal(e.kind, kind);
          return true;
        });
      } else {
        assert.deepEqual(await call, expected);
      }
    });
  }

  test('the same mapping applies to answers fetched without the host', async () => {
    const client = await loadClient();
    fetchAnswer = async () => new Response('', { status: 403 });
    await assert.rejects(client.api.summary(), { status: 403, message: "You don't have access to that." });
    fetchAnswer = async () => new Response('{"success":true,"data":[3]}', { status: 200 });
    assert.deepEqual(await client.api.summary(), [3]);
  });
});

describe('transport failures', () => {
  const failures = [
    ['the host answers with a bare error text', () => Promise.reject('network')],
    [
      'the bridge call throws at once',
      () => {
        throw new Error('no such command');
      },
    ],
    ['the bridge resolves with nothing', async () => undefined],
  ];
  for (const [what, answer] of failures) {
    test(`${what}: status 0 and a connection message`, async () => {
      const client = await loadClient({ answer });
      await assert.rejects(client.api.summary(), { status: 0, message: "Can't reach Norvane. Check your connection." });
      setOnline(false);
      await assert.rejects(client.api.summary(), { status: 0, message: 'You are offline.' });
    });
  }

  test('a failed fetch without the host', async () => {
    const client = await loadClient();
    fetchAnswer = async () => {
      throw new TypeError('fetch failed');
    };
    await assert.rejects(client.api.summary(), {
      name: 'ApiError',
      status: 0,
      message: "Can't reach Norvane. Check your connection.",
    });
    setOnline(false);
    await assert.rejects(client.api.summary(), { status: 0, message: 'You are offline.' });
  });

  test("each failure has its kind, read once from the host's text, and words of its own for a refusal", async () => {
    const unreachable = "Can't reach Norvane. Check your connection.";
    const cases = [
      ['bad path', 'refused', "The app couldn't send this request."],
      ['bad method', 'refused', "The app couldn't send this request."],
      ['body too large', 'refused', 'That is too large to send.'],
      ['bad file', 'refused', "That photo can't be read. Try another one."],
      ['file too large', 'refused', 'That photo is too large to send.'],
      ['bad file type', 'refused', "That type of file can't be sent."],
      ['bad file name', 'refused', "That photo's name can't be sent."],
      ['message too large', 'refused', 'That is too large to send.'],
      ['command api not allowed', 'refused', unreachable],
      ['network', 'no-answer', unreachable],
      ['timeout', 'timeout', unreachable],
    ];
    for (const [text, kind, message] of cases) {
      for (const reject of [() => Promise.reject(text), () => Promise.reject(new Error(text))]) {
        const client = await loadClient({ answer: reject });
        await assert.rejects(client.api.summary(), { status: 0, kind, message });
      }
    }
    const odd = await loadClient({ answer: async () => undefined });
    await assert.rejects(odd.api.summary(), { kind: 'refused' });
    const plain = await loadClient();
    fetchAnswer = async () => {
      throw new TypeError('fetch failed');
    };
    await assert.rejects(plain.api.summary(), { kind: 'no-answer' });
    const answered = [
      [401, 'signed-out'],
      [403, 'status'],
      [500, 'status'],
      [200, 'status'],
    ];
    for (const [status, kind] of answered) {
      const client = await loadClient({
        answer: async () => ({ status, body: JSON.stringify({ success: false, message: 'No.' }) }),
      });
      await assert.rejects(client.api.summary(), { status, kind });
    }
  });

  test('a platform without navigator counts as online', async () => {
    delete globalThis.navigator;
    const client = await loadClient({ answer: () => Promise.reject('timeout') });
    await assert.rejects(client.api.summary(), { status: 0, message: "Can't reach Norvane. Check your connection." });
  });
});

describe('query', () => {
  // Arguments to `tickets`/`leads` exercise the default-then-filters rule and the value rules.
  const cases = [
    [{ size: 50, openOnly: true }, '/api/tickets?size=50&openOnly=true'],
    [{ openOnly: true, size: 10 }, '/api/tickets?size=10&openOnly=true'],
    [{ overdueOnly: false, page: 0 }, '/api/tickets?size=50&overdueOnly=false&page=0'],
    [{ a: null, b: undefined, c: '', d: 'x' }, '/api/tickets?size=50&d=x'],
    [{ size: null }, '/api/tickets'],
    [{ q: 'a b&c=d/é?' }, '/api/tickets?size=50&q=a%20b%26c%3Dd%2F%C3%A9%3F'],
    [{ 'weird key': 1 }, '/api/tickets?size=50&weird key=1'],
  ];
  for (const [filters, path] of cases) {
    test(`${JSON.stringify(filters)} gives ${path}`, async () => {
      const client = await loadClient({ answer: ok(null) });
      await client.api.tickets(filters);
      assert.equal(client.calls[0].args.path, path);
    });
  }
});
