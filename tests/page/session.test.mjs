// The session's one owner: every change is announced after it is made, a person who
// leaves (signing out, refused, or replaced by another) is announced as ended, and the
// backend client follows each change.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const sent = [];
globalThis.__hostBridge = undefined;
globalThis.fetch = async (url, init) => {
  sent.push(init.headers.Authorization ?? null);
  return new Response(JSON.stringify({ success: true, data: null }), { status: 200 });
};
const { api } = await import('../../web/api.js');
const session = await import('../../web/lib/session.js');
const { SESSION_EVENTS, onSession, holdSession, signIn, endSession } = session;

const ANN = { token: 'tok-ann', tenant: 'ACME', userId: 'u-ann', perms: ['A'] };
const BEN = { token: 'tok-ben', tenant: 'ACME', userId: 'u-ben', perms: ['B'] };

test('each change is announced; a person leaving is announced as ended, and the client follows', async () => {
  const heard = [];
  const stops = Object.values(SESSION_EVENTS).map((event) => onSession(event, (why) => heard.push([event, why])));
  try {
    await signIn(ANN);
    await api.summary();
    holdSession({ ...ANN, token: 'tok-ann-2' });
    await api.summary();
    await signIn(BEN);
    await endSession();
    await api.summary();
    assert.equal(session.me, null);
    assert.deepEqual(sent, ['Bearer tok-ann', 'Bearer tok-ann-2', null]);
    assert.deepEqual(heard, [
      [SESSION_EVENTS.changed, 'signed in'],
      [SESSION_EVENTS.changed, 'held'],
      [SESSION_EVENTS.ended, 'another person'],
      [SESSION_EVENTS.changed, 'signed in'],
      [SESSION_EVENTS.ended, 'signed out'],
      [SESSION_EVENTS.changed, 'signed out'],
    ]);
  } finally {
    for (const stop of stops) stop();
  }
});

test('a listener that fails keeps no one else from hearing', async () => {
  const heard = [];
  const stops = [
    onSession(SESSION_EVENTS.ended, () => {
      throw new Error('x');
    }),
    onSession(SESSION_EVENTS.ended, (why) => heard.push(why)),
  ];
  holdSession(ANN);
  await endSession('refused');
  for (const stop of stops) stop();
  assert.deepEqual(heard, ['refused']);
});
