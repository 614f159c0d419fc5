// The outbox of the technician's field actions: start, arrival, note, photo and mark
// fixed. Each action is written to the local database first and then sent; it leaves the
// database only once the service has answered it with success. What finds no connection
// stays and goes later, on its own: when the device is back online, at start-up, after
// sign-in and on a timer that backs off. One sender runs at a time for the whole page, and
// the actions of one ticket go strictly in the order they were taken.
//
// A request that got no answer may still have reached the service. Before such an action
// is sent again, the ticket is read and the action skipped when its effect is already
// there, so nothing is done twice.
//
// With a working connection an action sends exactly the requests it always did, once.

import { api } from '../api.js';
import { localDb } from './localdb.js';
import { me, onSession, SESSION_EVENTS } from './session.js';
import { serviceTime } from './text.js';
import { alreadyThere, mayHaveReached, noAnswer, outcome, ownerOf, retryDelay } from '../rules/outbox.js';

/**
 * One action waiting in the outbox.
 * @typedef {object} Entry
 * @property {number} seq order of taking, across the whole outbox
 * @property {string} owner company and person who took it; only their session sends it
 * @property {string} ticketId the ticket's id as in its route
 * @property {'start'|'arrival'|'note'|'photo'|'fixed'} kind
 * @property {number} at when it was taken, ms since the epoch
 * @property {'waiting'|'failed'} state
 * @property {string} [message] the service's reason, when failed
 * @property {number} step how many of the action's requests have been answered with success
 * @property {boolean} unsure the current step was handed over and no answer said it was not done
 * @property {number} attempts sends tried so far
 * @property {string} [text] note text, or the arrival note
 * @property {string} [resolution] what was done, for mark fixed
 * @property {string} [fileName] the photo's unique name
 * @property {string} [data] the photo's JPEG bytes in Base64
 * @property {number} [latitude]
 * @property {number} [longitude]
 * @property {number} [accuracy]
 */

/** The requests of an action, in order; `late` when it goes after its first chance. */
export function steps(entry, late) {
  const id = entry.ticketId;
  switch (entry.kind) {
    case 'start':
      return [() => api.setStatus(id, 'ACKNOWLEDGED')];
    case 'fixed':
      return [() => api.setStatus(id, 'RESOLVED', entry.resolution)];
    case 'note':
      return [() => api.comment(id, entry.text, true)];
    case 'photo':
      return [() => api.attach(id, entry.fileName, 'image/jpeg', entry.data)];
    case 'arrival':
      return [
        // A position sent late says when it was taken; sent at once it is the present one.
        () => api.ping(entry.latitude, entry.longitude, entry.accuracy, late ? serviceTime(entry.at) : undefined),
        () => api.comment(id, entry.text, true),
      ];
    default:
      return [];
  }
}

// ---- The sender ------------------------------------------------------------------------

/** Immediate callers waiting for their own action's first attempt: seq → {resolve, reject}. */
const waiters = new Map();
const listeners = new Set();
const authListeners = new Set();

let running = null;
let queued = null;
let again = false;
let failedRounds = 0;
let timer = null;
let pausedToken = null;
let seen = null;
/** Entries dropped by the person while the sender may still hold them: never written back. */
const gone = new Set();

// Nothing of a person who left stays with the sender: not their refused token, not their turn.
onSession(SESSION_EVENTS.ended, () => {
  pausedToken = null;
  seen = null;
  failedRounds = 0;
  clearTimeout(timer);
  timer = null;
});

async function save(db, e) {
  if (!gone.has(e.seq)) await db.put(e);
}

function settle(seq, how, value) {
  const w = waiters.get(seq);
  if (!w) return;
  waiters.delete(seq);
  w[how](value);
}

function notify() {
  for (const fn of [...listeners]) {
    try {
      fn();
    } catch {
      /* a screen's listener must not stop the sender */
    }
  }
}

/**
 * Sends one entry from where it stands. Answers what became of it:
 * 'sent', 'offline' (no answer), 'later' (busy service), 'paused' (401), 'failed', 'refused'.
 */
async function sendEntry(db, entry, person, claimed) {
  const first = waiters.has(entry.seq) && entry.attempts === 0;
  const list = steps(entry, !first);
  let e = { ...entry };
  // Whether the `unsure` mark on the current step is this call's own, with nothing sent under it yet.
  let own = first;
  while (e.step < list.length) {
    if (e.unsure && !own) {
      // An earlier attempt may have reached the service: look before sending again.
      let t;
      try {
        t = await api.ticket(e.ticketId);
      } catch (err) {
        const o = outcome(err);
        if (o === 'auth') return pause(person, e, err);
        if (o === 'unsent') return noAnswer(err) ? 'offline' : 'later';
        // The ticket cannot be read (gone, or no longer ours): let the send itself be answered.
        t = null;
      }
      if (t && alreadyThere(e, e.step, t, person, claimed) === true) {
        e = { ...e, step: e.step + 1, unsure: true };
        if (e.step < list.length) await save(db, e);
        own = true;
        continue;
      }
    }
    // Marked before it goes: if the process dies mid-request, the next run looks first.
    if (gone.has(e.seq)) return 'sent';
    if (!e.unsure) {
      e = { ...e, unsure: true };
      await db.put(e);
    }
    e = { ...e, attempts: e.attempts + 1 };
    try {
      if (ownerOf(me) !== e.owner) return 'later';
      await list[e.step]();
    } catch (err) {
      const o = outcome(err);
      if (first) {
        if (o === 'unsent' && noAnswer(err)) {
          settle(e.seq, 'resolve', 'kept');
          return 'offline';
        }
        if (o === 'auth') {
          await pause(person, e, err);
          settle(e.seq, 'reject', err);
          return 'paused';
        }
        // With someone there to read it, a refusal is reported at once, as without the outbox.
        await db.remove(e.seq);
        settle(e.seq, 'reject', err);
        return 'refused';
      }
      if (o === 'auth') return pause(person, e, err);
      if (o === 'unsent') {
        if (!mayHaveReached(err)) await save(db, { ...e, unsure: false });
        return noAnswer(err) ? 'offline' : 'later';
      }
      await save(db, { ...e, unsure: false, state: 'failed', message: err.message || 'Something went wrong.' });
      return 'failed';
    }
    // The next step is marked in the same write that records this one done.
    e = { ...e, step: e.step + 1, unsure: true };
    if (e.step < list.length) await save(db, e);
    own = true;
  }
  await db.remove(e.seq);
  settle(e.seq, 'resolve', 'sent');
  return 'sent';
}

async function pause(person, entry, err) {
  pausedToken = person.token;
  if (!waiters.has(entry.seq)) {
    for (const fn of [...authListeners]) {
      try {
        fn(err);
      } catch {
        /* nothing more to do */
      }
    }
  }
  return 'paused';
}

/** One pass over the person's waiting actions, oldest first. */
async function round() {
  const person = me;
  const owner = ownerOf(person);
  if (!owner || (pausedToken !== null && person.token === pausedToken)) return 'idle';
  const db = await localDb();
  const tried = new Set();
  const claimed = new Set();
  let changed = false;
  let left = 'idle';
  for (;;) {
    if (me !== person) break;
    const mine = (await db.entries()).filter((e) => e.owner === owner);
    // A ticket whose oldest unsent action is stuck keeps its later ones behind it.
    const blocked = new Set();
    let next = null;
    for (const e of mine) {
      if (blocked.has(e.ticketId)) continue;
      if (e.state !== 'waiting' || tried.has(e.seq)) {
        blocked.add(e.ticketId);
        continue;
      }
      next = e;
      break;
    }
    if (!next) break;
    tried.add(next.seq);
    const background = !waiters.has(next.seq);
    const result = await sendEntry(db, next, person, claimed);
    if (background) changed = true;
    if (result === 'offline' || result === 'paused') {
      left = result;
      break;
    }
    if (result === 'later') left = 'later';
  }
  if (changed) notify();
  return left;
}

function schedule(left) {
  clearTimeout(timer);
  timer = null;
  if (left === 'offline' || left === 'later') {
    failedRounds += 1;
    timer = setTimeout(() => {
      timer = null;
      flush();
    }, retryDelay(failedRounds));
  } else {
    failedRounds = 0;
  }
}

/** Runs the sender now, or once more after the run in progress. */
export function flush() {
  if (!running) return start();
  if (!queued) {
    queued = running.then(() => {
      queued = null;
      return flush();
    });
  }
  return queued;
}

// A new action joins the run in progress, which reads the outbox afresh after each send;
// after a send that got no answer at all, it waits for the next chance instead of a
// second time-out.
function nudge() {
  if (running) again = true;
  else start();
}

function start() {
  running = (async () => {
    let left;
    try {
      do {
        again = false;
        left = await round();
      } while (again && left !== 'offline' && left !== 'paused');
    } catch {
      left = 'later';
    } finally {
      running = null;
      for (const seq of [...waiters.keys()]) settle(seq, 'resolve', 'kept');
    }
    schedule(left);
  })();
  return running;
}

/**
 * Takes a field action on a ticket: stores it, then sends it behind any older ones.
 * Answers 'sent' when the service took it now, 'kept' when it waits in the outbox. A
 * refusal from the service rejects with its ApiError (the action is then dropped, as the
 * person is told at once), and so does a 401 (the action then waits for the next sign-in).
 * @param {string} ticketId
 * @param {Entry['kind']} kind
 * @param {object} [fields] the action's own fields (text, resolution, fileName and data, position)
 */
export async function act(ticketId, kind, fields = {}) {
  const owner = ownerOf(me);
  const entry = {
    // Stored already marked, as it goes out at once: one write fewer before the request.
    ...fields,
    owner,
    ticketId: String(ticketId),
    kind,
    at: Date.now(),
    state: 'waiting',
    step: 0,
    unsure: true,
    attempts: 0,
  };
  let db = null;
  let seq;
  if (owner) {
    try {
      db = await localDb();
      seq = await db.add(entry);
      gone.delete(seq); // a store that starts again (memory) may hand out a number once more
    } catch {
      db = null;
    }
  }
  if (!db) {
    // The demo, or a database that would not take it: sent straight away, as without an outbox.
    for (const send of steps(entry, false)) await send();
    return 'sent';
  }
  const result = new Promise((resolve, reject) => waiters.set(seq, { resolve, reject }));
  nudge();
  return result;
}

/** The signed-in person's actions not yet sent, oldest first; only one ticket's when given. */
export async function waiting(ticketId) {
  const owner = ownerOf(me);
  if (!owner) return [];
  try {
    const all = await (await localDb()).entries();
    return all.filter((e) => e.owner === owner && (ticketId == null || e.ticketId === String(ticketId)));
  } catch {
    return [];
  }
}

/** Sends a failed action again, in its place in the ticket's order. */
export async function retry(seq) {
  const db = await localDb();
  const e = (await db.entries()).find((x) => x.seq === seq && x.owner === ownerOf(me));
  if (!e) return;
  await db.put({ ...e, state: 'waiting', message: undefined });
  failedRounds = 0;
  await flush();
}

/** Drops one action for good. */
export async function discard(seq) {
  const db = await localDb();
  const e = (await db.entries()).find((x) => x.seq === seq && x.owner === ownerOf(me));
  if (!e) return;
  gone.add(seq);
  await db.remove(seq);
  // What waited behind it on its ticket may go now.
  flush();
}

/** Drops every action of the signed-in person (they chose to sign out without them). */
export async function discardMine() {
  const owner = ownerOf(me);
  if (!owner) return;
  const db = await localDb();
  for (const e of await db.entries()) {
    if (e.owner !== owner) continue;
    gone.add(e.seq);
    await db.remove(e.seq);
  }
}

/** Calls `fn` when actions were sent or failed in the background; answers a function that stops it. */
export function onChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** Calls `fn` with the error when the service refused the session while sending in the background. */
export function onAuthLost(fn) {
  authListeners.add(fn);
  return () => authListeners.delete(fn);
}

/**
 * Called whenever a screen is drawn: the first time (start-up), and whenever the person or
 * their token has changed (sign-in, a renewed token), the waiting actions get their chance.
 */
export function wake() {
  const now = me ? JSON.stringify([ownerOf(me), me.token]) : null;
  if (now === seen) return;
  seen = now;
  if (ownerOf(me)) {
    failedRounds = 0;
    flush();
  }
}

/** The platform says the device is back online: try at once. */
export function startOutbox() {
  globalThis.addEventListener('online', () => {
    failedRounds = 0;
    flush();
  });
}
