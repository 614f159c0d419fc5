// The outbox in Node, over the in-memory store and a fake host bridge that stands in for
// the relay and a service with one ticket: sent once and in order, kept without an answer,
// looked up before a send that may already have landed, failed and paused entries, whose
// actions go with whose token, and one sender at a time. Also its pure rules.
import { test, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';

/** The service behind the fake relay: tickets by id, and every request it was sent. */
const svc = {
  tickets: {},
  calls: [],
  mode: 'up', // 'up', 'down' (no answer), or a status to answer every change with
  dropNext: null, // 'METHOD path': apply it, then answer nothing
  inFlight: 0,
  most: 0,
  gate: null, // a promise every request waits for, when set
  hold: {}, // 'METHOD path' → a promise that request waits for (a hanging request)
  flying: {}, // ticket id → requests on their way
  mostPerTicket: 0,
};

const envelope = (data) => ({ status: 200, body: JSON.stringify({ success: true, message: 'OK', data }) });
const refusal = (status, message) => ({ status, body: JSON.stringify({ success: false, message }) });

function apply(method, path, body, upload) {
  const m = /^\/api\/tickets\/([^/]+)(\/[a-z]+)?$/.exec(path);
  const t = m && svc.tickets[decodeURIComponent(m[1])];
  if (path === '/api/technicians/location-ping') return envelope(null);
  if (!t) return refusal(404, 'No such ticket.');
  if (method === 'GET' && !m[2]) return envelope(structuredClone(t));
  if (m[2] === '/status') t.status = body.status;
  else if (m[2] === '/comments') {
    t.comments.push({
      id: 'c' + (t.comments.length + 1),
      authorId: 'u-ann',
      authorName: 'Ann Tech',
      body: body.body,
      isInternal: body.isInternal,
      createdAt: new Date(Date.now() + 3 * 3600000).toISOString().slice(0, 19),
    });
  } else if (m[2] === '/attachments')
    t.attachments.push({ id: 'f' + (t.attachments.length + 1), fileName: upload.fileName });
  return envelope(null);
}

globalThis.__hostBridge = {
  openLink: async () => {},
  runCommand: async (command, args) => {
    const body = args.body ? JSON.parse(args.body) : null;
    const method = command === 'api_upload' ? 'POST' : args.method;
    svc.calls.push([
      method,
      args.path,
      body ?? (command === 'api_upload' ? args.fileName : null),
      args.headers.Authorization,
    ]);
    svc.inFlight += 1;
    svc.most = Math.max(svc.most, svc.inFlight);
    const ticket = (/^\/api\/tickets\/([^/]+)/.exec(args.path) || [])[1] ?? '-';
    svc.flying[ticket] = (svc.flying[ticket] || 0) + 1;
    svc.mostPerTicket = Math.max(svc.mostPerTicket, svc.flying[ticket]);
    try {
      if (svc.gate) await svc.gate;
      const held = svc.hold[`${method} ${args.path}`];
      if (held) await held;
      await null;
      if (svc.mode === 'down') return Promise.reject('network'); // the host rejects with its error text
      if (svc.mode === 'refuse') return Promise.reject(command === 'api_upload' ? 'file too large' : 'bad path');
      if (typeof svc.mode === 'number' && method !== 'GET') return refusal(svc.mode, `Refused with ${svc.mode}.`);
      const answer = apply(method, args.path, body, args);
      if (svc.dropNext === `${method} ${args.path}`) {
        svc.dropNext = null;
        return Promise.reject('timeout');
      }
      return answer;
    } finally {
      svc.inFlight -= 1;
      svc.flying[ticket] -= 1;
    }
  },
};

mock.timers.enable({ apis: ['setTimeout'] });
const { ApiError, api } = await import('../../web/api.js');
const { memoryStore, useLocalDb } = await import('../../web/lib/localdb.js');
const { holdSession } = await import('../../web/lib/session.js');
const outbox = await import('../../web/lib/outbox.js');
const { act, flush, waiting, retry, discard, discardMine, onAuthLost, wake } = outbox;
const { retryDelay, outcome, ownerOf, alreadyThere, asIfDone } = await import('../../web/rules/outbox.js');

const ANN = { token: 'tok-ann', tenant: 'ACME', company: 'Acme', userId: 'u-ann', name: 'Ann Tech', perms: [] };
const BEN = { ...ANN, token: 'tok-ben', userId: 'u-ben', name: 'Ben' };

let store;
let run = 0;
beforeEach(() => {
  // A token refused in one test must not pause the next.
  run += 1;
  ANN.token = `tok-ann-${run}`;
  BEN.token = `tok-ben-${run}`;
  store = memoryStore();
  useLocalDb(store);
  Object.assign(svc, {
    calls: [],
    mode: 'up',
    dropNext: null,
    inFlight: 0,
    most: 0,
    gate: null,
    hold: {},
    flying: {},
    mostPerTicket: 0,
  });
  svc.tickets = {
    k1: { id: 'k1', status: 'NEW', comments: [], attachments: [] },
    k2: { id: 'k2', status: 'ACKNOWLEDGED', comments: [], attachments: [] },
  };
  holdSession(ANN);
});
afterEach(async () => {
  await flush();
  holdSession(ANN);
  await discardMine();
  holdSession(BEN);
  await discardMine();
  holdSession(null);
  mock.timers.reset();
  mock.timers.enable({ apis: ['setTimeout'] });
});

const changes = () => svc.calls.filter(([m]) => m !== 'GET').map(([m, p, b]) => [m, p, b]);
const kinds = async () => (await waiting()).map((e) => [e.ticketId, e.kind, e.state]);

test('with a connection each action sends its requests once, and nothing stays behind', async () => {
  assert.equal(await act('k1', 'start'), 'sent');
  assert.equal(
    await act('k1', 'arrival', { latitude: -1.2, longitude: 36.8, accuracy: 4, text: 'Technician on site (±4 m).' }),
    'sent',
  );
  assert.equal(await act('k1', 'note', { text: 'Splice redone' }), 'sent');
  assert.equal(await act('k1', 'photo', { fileName: 'job-T-5-1.jpg', data: 'AA==' }), 'sent');
  assert.equal(await act('k1', 'fixed', { resolution: 'Swapped cord' }), 'sent');
  assert.deepEqual(
    svc.calls.map(([m, p, b]) => [m, p, b]),
    [
      ['PATCH', '/api/tickets/k1/status', { status: 'ACKNOWLEDGED' }],
      [
        'POST',
        '/api/technicians/location-ping',
        { latitude: -1.2, longitude: 36.8, accuracy: 4, deviceInfo: 'Rodorav Avav app' },
      ],
      ['POST', '/api/tickets/k1/comments', { body: 'Technician on site (±4 m).', isInternal: true }],
      ['POST', '/api/tickets/k1/comments', { body: 'Splice redone', isInternal: true }],
      ['POST', '/api/tickets/k1/attachments', 'job-T-5-1.jpg'],
      ['PATCH', '/api/tickets/k1/status', { status: 'RESOLVED', resolution: 'Swapped cord' }],
    ],
    'no read before a first send',
  );
  assert.deepEqual(await store.entries(), []);
});

test('without a connection actions are kept, then sent once each, in order, when it is back', async () => {
  svc.mode = 'down';
  assert.equal(await act('k1', 'start'), 'kept');
  assert.equal(await act('k1', 'note', { text: 'Gate locked' }), 'kept');
  assert.equal(await act('k2', 'photo', { fileName: 'job-T-6-9.jpg', data: 'AA==' }), 'kept');
  assert.equal(await act('k1', 'fixed', { resolution: 'Cord swapped' }), 'kept');
  assert.deepEqual(await kinds(), [
    ['k1', 'start', 'waiting'],
    ['k1', 'note', 'waiting'],
    ['k2', 'photo', 'waiting'],
    ['k1', 'fixed', 'waiting'],
  ]);
  const tries = svc.calls.length;
  assert.ok(tries <= 4, 'after no answer, newer actions wait for the next chance instead of each timing out');

  svc.mode = 'up';
  svc.calls = [];
  await flush();
  const of = (id) => changes().filter(([, p]) => p.startsWith(`/api/tickets/${id}/`));
  assert.deepEqual(of('k1'), [
    ['PATCH', '/api/tickets/k1/status', { status: 'ACKNOWLEDGED' }],
    ['POST', '/api/tickets/k1/comments', { body: 'Gate locked', isInternal: true }],
    ['PATCH', '/api/tickets/k1/status', { status: 'RESOLVED', resolution: 'Cord swapped' }],
  ]);
  assert.deepEqual(of('k2'), [['POST', '/api/tickets/k2/attachments', 'job-T-6-9.jpg']]);
  assert.deepEqual(await waiting(), []);
  assert.equal(svc.tickets.k1.comments.length, 1);
  assert.equal(svc.mostPerTicket, 1, 'one request at a time on a ticket');
});

test('a send whose answer was lost is looked up first and not done twice', async () => {
  const cases = [
    ['a note', 'note', { text: 'Gate locked' }, 'POST /api/tickets/k1/comments', (t) => t.comments.length],
    [
      'a photo',
      'photo',
      { fileName: 'job-T-5-7.jpg', data: 'AA==' },
      'POST /api/tickets/k1/attachments',
      (t) => t.attachments.length,
    ],
    ['a start', 'start', {}, 'PATCH /api/tickets/k1/status', (t) => t.status],
    [
      'an arrival',
      'arrival',
      { latitude: 1, longitude: 2, accuracy: 3, text: 'Technician on site (±3 m).' },
      'POST /api/tickets/k1/comments',
      (t) => t.comments.length,
    ],
  ];
  for (const [what, kind, fields, route, effect] of cases) {
    svc.tickets.k1 = { id: 'k1', status: 'NEW', comments: [], attachments: [] };
    svc.calls = [];
    svc.dropNext = route;
    assert.equal(await act('k1', kind, fields), 'unsure', `${what}: no answer in time, and it says so`);
    const once = effect(svc.tickets.k1);
    const sent = changes().length;
    await flush();
    assert.deepEqual(await waiting(), [], what);
    assert.deepEqual(effect(svc.tickets.k1), once, `${what}: applied once`);
    assert.equal(changes().length, sent, `${what}: not sent again`);
    assert.deepEqual(svc.calls.at(-1).slice(0, 2), ['GET', '/api/tickets/k1'], `${what}: the ticket was read`);
  }
});

test('a kept action names its person, so that the sign-in screen can say whose work waits', async () => {
  holdSession({ ...ANN, email: 'ann@acme.test' });
  svc.mode = 'down';
  assert.equal(await act('k1', 'note', { text: 'Gate locked' }), 'kept');
  holdSession(null);
  assert.deepEqual(await outbox.othersWaiting(), ['ann@acme.test']);
});

test('a note is sent again when the lost attempt never landed; a late position says when it was taken', async () => {
  const t0 = Date.now();
  svc.mode = 'down';
  assert.equal(
    await act('k1', 'arrival', { latitude: 1, longitude: 2, accuracy: 3, text: 'Technician on site (±3 m).' }),
    'kept',
  );
  svc.mode = 'up';
  svc.calls = [];
  await flush();
  const [ping, note] = changes();
  assert.equal(ping[1], '/api/technicians/location-ping');
  assert.match(ping[2].recordedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/);
  assert.ok(Math.abs(new Date(ping[2].recordedAt + '+03:00').getTime() - t0) < 2000, ping[2].recordedAt);
  assert.deepEqual(note, [
    'POST',
    '/api/tickets/k1/comments',
    { body: 'Technician on site (±3 m).', isInternal: true },
  ]);
  assert.equal(svc.tickets.k1.comments.length, 1);
});

test('an arrival whose position went but whose note did not sends only the note later', async () => {
  svc.dropNext = null;
  let pinged = false;
  const real = globalThis.__hostBridge.runCommand;
  globalThis.__hostBridge.runCommand = async (command, args) => {
    if (args.path === '/api/tickets/k1/comments' && !pinged) {
      pinged = true;
      return Promise.reject('network');
    }
    return real(command, args);
  };
  try {
    assert.equal(await act('k1', 'arrival', { latitude: 1, longitude: 2, accuracy: 3, text: 'On site' }), 'kept');
    const [entry] = await waiting();
    assert.equal(entry.step, 1);
    svc.calls = [];
    await flush();
    assert.deepEqual(changes(), [['POST', '/api/tickets/k1/comments', { body: 'On site', isInternal: true }]]);
  } finally {
    globalThis.__hostBridge.runCommand = real;
  }
});

test("a refusal stops that action with the service's reason; the ticket's later actions wait, others go", async () => {
  svc.mode = 'down';
  await act('k1', 'start');
  await act('k1', 'note', { text: 'After the start' });
  await act('k2', 'note', { text: 'Other ticket' });
  svc.mode = 422;
  svc.calls = [];
  await flush();
  const [start, note, other] = await waiting();
  assert.deepEqual([start.state, start.message], ['failed', 'Refused with 422.']);
  assert.equal(note.state, 'waiting');
  assert.equal(other.state, 'failed', 'the other ticket was tried too');
  assert.deepEqual(
    changes().map(([m, p]) => `${m} ${p}`),
    ['PATCH /api/tickets/k1/status', 'POST /api/tickets/k2/comments'],
  );

  svc.mode = 'up';
  svc.calls = [];
  await retry(start.seq);
  assert.deepEqual(
    changes().map(([m, p]) => `${m} ${p}`),
    ['PATCH /api/tickets/k1/status', 'POST /api/tickets/k1/comments'],
    'Retry sends it, then what waited behind it',
  );
  await discard(other.seq);
  assert.deepEqual(await waiting(), []);
  await flush();
  assert.equal(svc.tickets.k2.comments.length, 0, 'a discarded action is never sent');
});

test('busy answers (408, 429, 5xx) keep the action for later, with backoff', async () => {
  for (const status of [408, 429, 500, 503]) {
    svc.mode = 'down';
    await act('k2', 'note', { text: `n${status}` });
    svc.mode = status;
    await flush();
    const [e] = await waiting();
    assert.equal(e.state, 'waiting', String(status));
    await discard(e.seq);
  }
  assert.deepEqual([1, 2, 3, 4, 5, 6, 9].map(retryDelay), [15000, 30000, 60000, 120000, 240000, 300000, 300000]);
});

test('the timer sends what waits once the service is back', async () => {
  svc.mode = 'down';
  await act('k2', 'note', { text: 'Timer' });
  svc.mode = 'up';
  const settle = async () => {
    for (let i = 0; i < 50; i++) await new Promise((r) => setImmediate(r));
  };
  await settle(); // the run that kept it ends and sets its timer
  mock.timers.tick(14999);
  await settle();
  assert.equal(svc.tickets.k2.comments.length, 0, 'not before its time');
  mock.timers.tick(1);
  await settle();
  assert.equal(svc.tickets.k2.comments.length, 1);
  assert.deepEqual(await waiting(), []);
});

test('any answer with success sends what waits at once; the timer only while nothing gets through', async () => {
  svc.mode = 'down';
  await act('k2', 'note', { text: 'Waits' });
  await flush();
  svc.mode = 'up';
  const settle = async () => {
    for (let i = 0; i < 50; i++) await new Promise((r) => setImmediate(r));
  };
  await settle();
  assert.equal(svc.tickets.k2.comments.length, 0, 'nothing yet: the timer has not run');
  await api.ticket('k1'); // a screen's read
  await settle();
  assert.equal(svc.tickets.k2.comments.length, 1, 'sent the moment the service answered');
  assert.deepEqual(await waiting(), []);
});

test('a 401 pauses the outbox until the person signs in again; nothing is dropped', async () => {
  const lost = [];
  const stop = onAuthLost((e) => lost.push(e.status));
  try {
    svc.mode = 'down';
    await act('k2', 'note', { text: 'Keep me' });
    svc.mode = 401;
    await flush();
    assert.deepEqual(lost, [401]);
    assert.deepEqual(await kinds(), [['k2', 'note', 'waiting']]);
    svc.mode = 'up';
    svc.calls = [];
    await flush();
    assert.deepEqual(svc.calls, [], 'the refused token is not used again');
    holdSession({ ...ANN, token: 'tok-ann-again' });
    wake();
    await flush();
    assert.deepEqual(
      svc.calls.filter(([m]) => m === 'POST').map((c) => c[3]),
      ['Bearer tok-ann-again'],
    );
    assert.deepEqual(await waiting(), []);
  } finally {
    stop();
  }
});

test('a 401 on the first attempt rejects, so the person is signed out, and keeps the action', async () => {
  svc.mode = 401;
  await assert.rejects(act('k2', 'note', { text: 'Mine' }), (e) => e instanceof ApiError && e.status === 401);
  assert.deepEqual(await kinds(), [['k2', 'note', 'waiting']]);
});

test('a refusal on the first attempt rejects with its message and keeps nothing', async () => {
  for (const status of [500, 422, 403]) {
    svc.mode = status;
    await assert.rejects(act('k1', 'start'), (e) => e.status === status && e.message === `Refused with ${status}.`);
    assert.deepEqual(await store.entries(), [], String(status));
  }
});

test('a host refusal is never kept as offline work: at once it rejects, later it fails with its message', async () => {
  svc.mode = 'refuse';
  for (const [kind, fields] of [
    ['note', { text: 'A..b' }],
    ['photo', { fileName: 'big.jpg', data: 'AA==' }],
  ]) {
    await assert.rejects(
      act('k2', kind, fields),
      (e) => e instanceof ApiError && e.kind === 'refused' && !/reach|connection/.test(e.message),
    );
    assert.deepEqual(await store.entries(), [], kind);
  }
  svc.mode = 'down';
  await act('k2', 'note', { text: 'Kept while offline' });
  await act('k1', 'photo', { fileName: 'big.jpg', data: 'AA==' });
  svc.mode = 'refuse';
  await flush();
  assert.deepEqual(
    (await waiting()).map((e) => [e.kind, e.state, e.message]),
    [
      ['note', 'failed', "The app couldn't send this request."],
      ['photo', 'failed', 'That photo is too large to send.'],
    ],
  );
});

test("actions belong to who took them: never sent with another person's token", async () => {
  svc.mode = 'down';
  await act('k2', 'note', { text: "Ann's" });
  holdSession(BEN);
  assert.deepEqual(await waiting(), [], 'Ben does not see them');
  svc.mode = 'up';
  svc.calls = [];
  wake();
  await flush();
  assert.deepEqual(changes(), []);
  holdSession(ANN);
  wake();
  await flush();
  assert.deepEqual(
    svc.calls.filter(([m]) => m === 'POST').map((c) => c[3]),
    [`Bearer ${ANN.token}`],
  );
});

test("one ticket's actions go one at a time, in order; other tickets go alongside", async () => {
  let open;
  svc.gate = new Promise((r) => {
    open = r;
  });
  const all = [
    act('k1', 'start'),
    act('k1', 'note', { text: 'a' }),
    act('k2', 'note', { text: 'b' }),
    act('k1', 'note', { text: 'c' }),
  ];
  await new Promise((r) => setImmediate(r));
  const inFlight = await store.entries();
  assert.deepEqual(
    inFlight.map((e) => [e.kind, e.unsure]),
    [
      ['start', true],
      ['note', true],
      ['note', true],
      ['note', true],
    ],
    'on disk before its request goes: a process killed now looks at the ticket before sending again',
  );
  assert.equal(svc.inFlight, 2, 'the second ticket does not wait for the first');
  svc.gate = null;
  open();
  assert.deepEqual(await Promise.all(all), ['sent', 'sent', 'sent', 'sent']);
  assert.equal(svc.mostPerTicket, 1);
  assert.deepEqual(
    changes()
      .filter(([, p]) => p.includes('/k1/'))
      .map(([, p, b]) => `${p} ${b.body ?? b.status}`),
    ['/api/tickets/k1/status ACKNOWLEDGED', '/api/tickets/k1/comments a', '/api/tickets/k1/comments c'],
  );
});

test('a hanging request holds only its own ticket; at most four tickets send at once in the background', async () => {
  let answer;
  svc.hold['POST /api/tickets/k1/attachments'] = new Promise((r) => {
    answer = r;
  });
  const photo = act('k1', 'photo', { fileName: 'job-T-5-3.jpg', data: 'AA==' });
  await new Promise((r) => setImmediate(r));
  assert.equal(await act('k2', 'note', { text: 'Other job' }), 'sent', 'another job goes at once');
  assert.equal(svc.tickets.k2.comments.length, 1);
  answer();
  assert.equal(await photo, 'sent');

  // No answer on one ticket ends only that ticket's run.
  svc.mode = 'down';
  await act('k1', 'note', { text: 'kept 1' });
  await act('k2', 'note', { text: 'kept 2' });
  svc.mode = 'up';
  let cut = true;
  const real = globalThis.__hostBridge.runCommand;
  globalThis.__hostBridge.runCommand = async (command, args) => {
    if (args.path.startsWith('/api/tickets/k1') && cut) return Promise.reject('network');
    return real(command, args);
  };
  try {
    await flush();
    assert.deepEqual(await kinds(), [['k1', 'note', 'waiting']]);
    assert.equal(svc.tickets.k2.comments.length, 2);
  } finally {
    cut = false;
    globalThis.__hostBridge.runCommand = real;
  }
  await flush();

  for (let i = 1; i <= 6; i++) svc.tickets[`m${i}`] = { id: `m${i}`, status: 'NEW', comments: [], attachments: [] };
  svc.mode = 'down';
  for (let i = 1; i <= 6; i++) await act(`m${i}`, 'start');
  svc.mode = 'up';
  let release;
  svc.gate = new Promise((r) => {
    release = r;
  });
  svc.most = 0;
  const sent = flush();
  for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
  assert.equal(svc.inFlight, 4, 'four tickets at once');
  svc.gate = null;
  release();
  await sent;
  assert.equal(svc.most, 4);
  assert.deepEqual(await waiting(), []);
});

test('online, a new action goes at once whatever waits elsewhere; behind a failed one it says so at once', async () => {
  svc.mode = 503;
  await assert.rejects(act('k2', 'note', { text: 'refused now' }), (e) => e.status === 503);
  svc.mode = 'down';
  await act('k2', 'note', { text: 'waits for the timer' });
  svc.mode = 503;
  await flush();
  assert.deepEqual(await kinds(), [['k2', 'note', 'waiting']], 'a busy service: it waits for the timer');
  svc.mode = 'up';
  assert.equal(await act('k1', 'start'), 'sent', "another ticket's waiting action does not hold it");

  svc.mode = 'down';
  await act('k1', 'note', { text: 'first' });
  svc.mode = 409;
  await flush();
  svc.mode = 'up';
  svc.calls = [];
  assert.equal(await act('k1', 'note', { text: 'second' }), 'blocked', 'told at once, not parked silently');
  assert.deepEqual(changes(), []);
  assert.deepEqual(
    (await waiting('k1')).map((e) => [e.text, e.state]),
    [
      ['first', 'failed'],
      ['second', 'waiting'],
    ],
  );
});

test("behind a waiting action the service calls busy, a new one is answered with the service's word, not kept", async () => {
  svc.mode = 'down';
  assert.equal(await act('k2', 'note', { text: 'kept' }), 'kept');
  svc.mode = 503;
  await assert.rejects(act('k2', 'note', { text: 'taken online' }), (e) => e.status === 503);
  assert.deepEqual(
    (await waiting('k2')).map((e) => [e.text, e.state]),
    [['kept', 'waiting']],
    'the older action waits; the new one was refused as the person was told',
  );
  assert.deepEqual(
    changes().map(([, , b]) => b.body),
    ['kept', 'kept'],
  );
});

test('an action taken just after its ticket got no answer is tried, not parked unsent', async () => {
  svc.mode = 'down';
  assert.equal(await act('k2', 'note', { text: 'kept' }), 'kept');
  svc.mode = 'up';
  assert.equal(await act('k2', 'note', { text: 'taken online' }), 'sent');
  assert.deepEqual(await waiting('k2'), []);
  assert.deepEqual(
    changes().map(([, , b]) => b.body),
    ['kept', 'kept', 'taken online'],
  );
});

test('the demo company sends at once and keeps nothing', async () => {
  holdSession({ ...ANN, tenant: 'DEMO' });
  assert.equal(ownerOf({ ...ANN, tenant: 'DEMO' }), null);
  const sent = act('t1', 'note', { text: 'demo' });
  await new Promise((r) => setImmediate(r));
  mock.timers.tick(1000); // the demo answers after a short pause
  assert.equal(await sent, 'sent');
  assert.deepEqual(await store.entries(), []);
});

test('what an answer means for a waiting action', () => {
  const cases = [
    [0, 'unsent'],
    [408, 'unsent'],
    [429, 'unsent'],
    [500, 'unsent'],
    [503, 'unsent'],
    [401, 'auth'],
    [400, 'refused'],
    [403, 'refused'],
    [404, 'refused'],
    [409, 'refused'],
    [422, 'refused'],
    [200, 'refused'],
  ];
  for (const [status, want] of cases) assert.equal(outcome(new ApiError(status, 'x')), want, String(status));
  const kinds = [
    ['refused', 'refused'],
    ['no-answer', 'unsent'],
    ['timeout', 'unsent'],
    ['signed-out', 'auth'],
  ];
  for (const [kind, want] of kinds) assert.equal(outcome(new ApiError(0, 'x', kind)), want, kind);
  assert.equal(outcome(null), 'done');
  assert.equal(outcome(new Error('odd')), 'refused');
});

test("already there: the status reached, the photo's name, a note by the same person after the action", () => {
  const at = Date.parse('2026-03-01T07:00:00Z'); // 10:00 in the service's time
  const note = (over) => ({
    id: 'c1',
    body: 'Gate locked',
    authorId: 'u-ann',
    createdAt: '2026-03-01T10:01:00',
    ...over,
  });
  const e = (kind, over = {}) => ({ kind, at, text: 'Gate locked', fileName: 'job-1-5.jpg', ...over });
  const cases = [
    ['start on NEW', e('start'), 0, { status: 'NEW' }, false],
    ['start on ACKNOWLEDGED', e('start'), 0, { status: 'ACKNOWLEDGED' }, true],
    ['start on RESOLVED', e('start'), 0, { status: 'RESOLVED' }, true],
    ['fixed on ACKNOWLEDGED', e('fixed'), 0, { status: 'ACKNOWLEDGED' }, false],
    ['fixed on CLOSED', e('fixed'), 0, { status: 'CLOSED' }, true],
    ['photo with its name', e('photo'), 0, { attachments: [{ fileName: 'job-1-5.jpg' }] }, true],
    ['photo with another name', e('photo'), 0, { attachments: [{ fileName: 'job-1-6.jpg' }, null] }, false],
    ['the note, same author id', e('note'), 0, { comments: [note()] }, true],
    [
      'the note, by author name',
      e('note'),
      0,
      { comments: [note({ authorId: undefined, authorName: 'Ann Tech' })] },
      true,
    ],
    ['the same text by someone else', e('note'), 0, { comments: [note({ authorId: 'u-ben' })] }, false],
    [
      'the same text long before the action',
      e('note'),
      0,
      { comments: [note({ createdAt: '2026-03-01T09:00:00' })] },
      false,
    ],
    [
      'the same text a little before (clocks differ)',
      e('note'),
      0,
      { comments: [note({ createdAt: '2026-03-01T09:55:00' })] },
      true,
    ],
    ['other text', e('note'), 0, { comments: [note({ body: 'Gate open' })] }, false],
    ["an arrival's position leaves no trace", e('arrival'), 0, { comments: [note()] }, null],
    ["an arrival's note", e('arrival'), 1, { comments: [note()] }, true],
    ['nothing read', e('note'), 0, null, false],
  ];
  for (const [what, entry, step, t, want] of cases) {
    assert.equal(alreadyThere(entry, step, t, ANN), want, what);
  }
  const claimed = new Set();
  const two = { comments: [note(), note({ id: 'c2' })] };
  assert.deepEqual(
    [1, 2, 3].map(() => alreadyThere(e('note'), 0, two, ANN, claimed)),
    [true, true, false],
    'two equal notes sent count as two, not three',
  );
});

test('the buttons behave as if waiting actions had happened; failed ones do not count', () => {
  const w = (kind, state = 'waiting') => ({ kind, state });
  const cases = [
    [{ status: 'NEW' }, [w('start')], 'ACKNOWLEDGED'],
    [{ status: 'NEW' }, [w('start', 'failed')], 'NEW'],
    [{ status: 'ACKNOWLEDGED' }, [w('fixed')], 'RESOLVED'],
    [{ status: 'NEW' }, [w('start'), w('fixed')], 'RESOLVED'],
    [{ status: 'CLOSED' }, [w('fixed')], 'CLOSED'],
    [{ status: 'IN_PROGRESS' }, [w('start'), w('note')], 'IN_PROGRESS'],
    [{ status: 'NEW' }, [], 'NEW'],
  ];
  for (const [t, entries, want] of cases) assert.equal(asIfDone(t, entries).status, want, JSON.stringify([t, entries]));
});

test('copies for reading offline: Jobs for a week, a ticket for the day it was opened', async () => {
  const { stillGood } = await import('../../web/lib/offline.js');
  const noon = new Date(2026, 2, 1, 12, 0).getTime();
  const cases = [
    ['a ticket from this morning', { what: 'ticket:k1', at: new Date(2026, 2, 1, 7, 5).getTime() }, true],
    ['a ticket from last night', { what: 'ticket:k1', at: new Date(2026, 1, 28, 23, 59).getTime() }, false],
    ['Jobs from last week', { what: 'jobs', at: new Date(2026, 1, 23, 9, 0).getTime() }, true],
    ['Jobs from the week before', { what: 'jobs', at: new Date(2026, 1, 20, 9, 0).getTime() }, false],
    ['no time', { what: 'jobs' }, false],
    ['nothing', null, false],
  ];
  for (const [what, copy, want] of cases) assert.equal(stillGood(copy, noon), want, what);
});

test("the words for actions not sent: one, several; a waiting action's line", async () => {
  const { unsentQuestion } = await import('../../web/lib/signout.js');
  const { waitingLine } = await import('../../web/rules/ticket.js');
  assert.equal(unsentQuestion(1), "1 action hasn't been sent yet. Sign out anyway?");
  assert.equal(unsentQuestion(3), "3 actions haven't been sent yet. Sign out anyway?");
  const at = new Date();
  at.setHours(9, 5, 0, 0);
  const cases = [
    [{ kind: 'start' }, '09:05'],
    [{ kind: 'note', text: 'Gate locked' }, '09:05 · Gate locked'],
    [{ kind: 'arrival', text: 'Technician on site (±3 m).' }, '09:05 · Technician on site (±3 m).'],
    [{ kind: 'fixed', resolution: 'Cord swapped' }, '09:05 · Cord swapped'],
    [{ kind: 'photo', fileName: 'job-1-2.jpg' }, '09:05'],
  ];
  for (const [e, want] of cases) assert.equal(waitingLine({ ...e, at: at.getTime() }), want, e.kind);
});
