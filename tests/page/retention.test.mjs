// What the device keeps of a person who left: offline copies for 7 days at most (the Jobs
// copy included), unsent actions of others for 30 days, and whose work waits for them.
// The rules alone, then the outbox applying them over the in-memory store.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const { copyKept, entryKept, waitingFor, waitingWorkLine } = await import('../../web/rules/retention.js');
const { memoryStore, useLocalDb } = await import('../../web/lib/localdb.js');
const { holdSession } = await import('../../web/lib/session.js');
const { othersWaiting, pruneEntries } = await import('../../web/lib/outbox.js');
const { ownerOf } = await import('../../web/rules/outbox.js');

const DAY = 86400000;
const noon = new Date(2026, 2, 10, 12, 0).getTime();
const daysAgo = (d) => noon - d * DAY;

test('a copy stands in for 7 days at most, a ticket only on the day it was read', () => {
  const cases = [
    ['Jobs from this morning', { what: 'jobs', at: new Date(2026, 2, 10, 7, 0).getTime() }, true],
    ['Jobs from six days ago', { what: 'jobs', at: daysAgo(6) }, true],
    ['Jobs from exactly seven days ago', { what: 'jobs', at: daysAgo(7) }, true],
    ['Jobs from just over seven days ago', { what: 'jobs', at: daysAgo(7) - 1 }, false],
    ['Jobs from last month', { what: 'jobs', at: daysAgo(31) }, false],
    ['a ticket from this morning', { what: 'ticket:k1', at: new Date(2026, 2, 10, 7, 5).getTime() }, true],
    ['a ticket from last night', { what: 'ticket:k1', at: new Date(2026, 2, 9, 23, 59).getTime() }, false],
    ['no time', { what: 'jobs' }, false],
    ['a time that is no number', { what: 'jobs', at: 'today' }, false],
    ['nothing', null, false],
  ];
  for (const [what, copy, want] of cases) assert.equal(copyKept(copy, noon), want, what);
});

const ANN = { token: 'tok-ann', tenant: 'ACME', company: 'Acme', userId: 'u-ann', email: 'ann@acme.test', perms: [] };
const BEN = { ...ANN, token: 'tok-ben', userId: 'u-ben', email: 'ben@acme.test' };
const ann = ownerOf(ANN);
const ben = ownerOf(BEN);

test("unsent actions: the signed-in person's stay, anyone else's for 30 days", () => {
  const cases = [
    ["Ann's from 29 days ago, Ben signed in", { owner: ann, at: daysAgo(29) }, ben, true],
    ["Ann's from 31 days ago, Ben signed in", { owner: ann, at: daysAgo(31) }, ben, false],
    ["Ann's from 31 days ago, nobody signed in", { owner: ann, at: daysAgo(31) }, null, false],
    ["Ann's from 29 days ago, nobody signed in", { owner: ann, at: daysAgo(29) }, null, true],
    ["Ann's from 90 days ago, Ann signed in", { owner: ann, at: daysAgo(90) }, ann, true],
    ['without a time, Ben signed in', { owner: ann }, ben, false],
    ['nothing', null, ben, false],
  ];
  for (const [what, entry, owner, want] of cases) assert.equal(entryKept(entry, owner, noon), want, what);
});

test('whose work waits: each other person once, in order taken; not the one signed in, not what expired', () => {
  const entries = [
    { owner: ben, email: 'ben@acme.test', at: daysAgo(2) },
    { owner: ann, email: 'ann@acme.test', at: daysAgo(1) },
    { owner: ben, email: 'ben@acme.test', at: daysAgo(1) },
    { owner: ownerOf({ ...ANN, userId: 'u-cy' }), email: 'cy@acme.test', at: daysAgo(40) },
    { owner: ownerOf({ ...ANN, userId: 'u-old' }), at: daysAgo(3) },
  ];
  assert.deepEqual(waitingFor(entries, null, noon), ['ben@acme.test', 'ann@acme.test', '']);
  assert.deepEqual(waitingFor(entries, ann, noon), ['ben@acme.test', '']);
  assert.deepEqual(waitingFor([], null, noon), []);
  assert.equal(waitingWorkLine('ann@acme.test'), 'Unsent work is waiting for ann@acme.test. Sign in to send it.');
  assert.equal(waitingWorkLine(''), 'Unsent work is waiting on this computer. Sign in to send it.');
});

const settled = () => new Promise((r) => setImmediate(r));
const seqs = async (store) => (await store.entries()).map((e) => e.note);

test('the outbox drops what others left too long as soon as the person changes, and names who the rest waits for', async () => {
  const store = memoryStore();
  useLocalDb(store);
  holdSession(null);
  const now = Date.now();
  const entry = (person, note, days) => ({
    owner: ownerOf(person),
    email: person.email,
    ticketId: 'k1',
    kind: 'note',
    text: note,
    note,
    at: now - days * DAY,
    state: 'waiting',
    step: 0,
    unsure: false,
    attempts: 0,
  });
  await store.add(entry(ANN, 'ann-old', 31));
  await store.add(entry(ANN, 'ann-recent', 29));
  await store.add(entry(BEN, 'ben-old', 45));

  // Ben is here: his own stay whatever their age; Ann's old one goes.
  holdSession(BEN);
  await settled();
  assert.deepEqual(await seqs(store), ['ann-recent', 'ben-old']);
  assert.deepEqual(await othersWaiting(), ['ann@acme.test']);

  // Nobody signed in: Ben's old one is no longer kept either; Ann's recent one still waits.
  holdSession(null);
  await settled();
  assert.deepEqual(await seqs(store), ['ann-recent']);
  assert.deepEqual(await othersWaiting(), ['ann@acme.test']);

  // Ann's waits until 30 days after she took it.
  await pruneEntries(now + 2 * DAY);
  assert.deepEqual(await seqs(store), []);
});
