// The outbox of the technician's field actions: start, arrival, note, photo and mark
// fixed. Each action is written to the local database first and then sent; it leaves the
// database only once the service has answered it with success. What finds no connection
// stays and goes later, on its own: when the device is back online, at start-up, after
// sign-in, after any answer the service gives with success, and on a timer that backs off.
// Each ticket has its own queue: its actions go strictly in the order they were taken, one
// request at a time, while other tickets' actions go alongside, so a hanging request holds
// only its own job.
//
// A request that got no answer may still have reached the service. Before such an action
// is sent again, the ticket is read and the action skipped when its effect is already
// there, so nothing is done twice.
//
// With a working connection an action sends exactly the requests it always did, once.

import { api, onAnswered } from '../api.js';
import { t as say } from './lang.js';
import { localDb } from './localdb.js';
import { me, onSession, SESSION_EVENTS } from './session.js';
import { serviceTime } from './text.js';
import { alreadyThere, mayHaveReached, noAnswer, outcome, ownerOf, retryDelay } from '../rules/outbox.js';
import { entryKept, waitingFor } from '../rules/retention.js';

/**
 * One action waiting in the outbox.
 * @typedef {object} Entry
 * @property {number} seq order of taking, across the whole outbox
 * @property {string} owner company and person who took it; only their session sends it
 * @property {string|null} [email] that person's e-mail, to name them on the sign-in screen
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

// Tickets whose actions go at the same time, in the background. An action someone waits
// on does not wait for a free place: it goes at once.
const PARALLEL_TICKETS = 4;

/** Immediate callers waiting for their own action's first attempt: seq → {ticketId, since, resolve, reject}. */
const waiters = new Map();
/** How many actions have been taken while someone waits: orders a waiter against a run's failure. */
let joined = 0;
const listeners = new Set();
const authListeners = new Set();

/** The run of each ticket in progress: ticketId → {again, done}. */
const runs = new Map();
/** The worst that the runs since the sender was last idle left behind. */
let passLeft = 'idle';
let idle = null;
let failedRounds = 0;
let timer = null;
let pausedToken = null;
let seen = null;
let free = PARALLEL_TICKETS;
const queue = [];
/** How many of the person's actions wait, as last counted; and whether one went in the background since. */
let counted = 0;
let sentBehind = false;
const countListeners = new Set();
/** Entries whose request is on its way now. */
const sending = new Set();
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

// The device says it has no network: other tickets need not each wait out a time-out.
const deviceOffline = () => globalThis.navigator != null && globalThis.navigator.onLine === false;

async function save(db, e) {
  if (!gone.has(e.seq)) await db.put(e);
}

function settle(seq, how, value) {
  const w = waiters.get(seq);
  if (!w) return;
  waiters.delete(seq);
  w[how](value);
}

let counting = false;
/** Counts the person's actions not sent yet and tells who follows it; "all sent" once the last goes. */
function recount() {
  if (counting) return;
  counting = true;
  queueMicrotask(async () => {
    counting = false;
    const n = (await waiting()).length;
    const allSent = counted > 0 && n === 0 && sentBehind;
    if (n === 0) sentBehind = false;
    if (n === counted && !allSent) return;
    counted = n;
    for (const fn of [...countListeners]) {
      try {
        fn(n, allSent);
      } catch {
        /* a listener must not stop the sender */
      }
    }
  });
}

/** Calls `fn(count, allSent)` when the number of actions not sent yet changes; answers a function that stops it. */
export function onCount(fn) {
  countListeners.add(fn);
  return () => countListeners.delete(fn);
}

/** The person asked to send now: whatever waits goes at once, whatever the timer said. */
export function sendNow() {
  clearTimeout(timer);
  timer = null;
  failedRounds = 0;
  return flush();
}

let notifying = false;
function notify() {
  recount();
  // Several changes in one turn make one redraw.
  if (notifying) return;
  notifying = true;
  queueMicrotask(() => {
    notifying = false;
    for (const fn of [...listeners]) {
      try {
        fn();
      } catch {
        /* a screen's listener must not stop the sender */
      }
    }
  });
}

async function inTurn(fn) {
  if (free === 0) await new Promise((r) => queue.push(r));
  else free -= 1;
  try {
    return await fn();
  } finally {
    const next = queue.shift();
    if (next) next();
    else free += 1;
  }
}

/**
 * Sends one entry from where it stands. Answers what became of it:
 * 'sent', 'offline' (no answer), 'later' (busy service), 'paused' (401), 'failed', 'refused'.
 * The service's busy answer is left in `run.busy`, and when the last failure came in `run.failedAt`.
 */
async function sendEntry(db, entry, person, claimed, run) {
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
        run.failedAt = joined;
        const o = outcome(err);
        if (o === 'auth') return pause(person, e, err);
        if (o === 'unsent') {
          if (!noAnswer(err)) run.busy = err;
          return noAnswer(err) ? 'offline' : 'later';
        }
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
      // Whoever took an action after this moment was not answered by it.
      run.failedAt = joined;
      const o = outcome(err);
      if (first) {
        if (o === 'unsent' && noAnswer(err)) {
          const why = err.kind === 'timeout' ? 'unsure' : 'kept';
          if (why === 'unsure') await save(db, { ...e, reason: 'timeout' });
          settle(e.seq, 'resolve', why);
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
        const reason = err.kind === 'timeout' ? 'timeout' : noAnswer(err) ? 'no-answer' : 'busy';
        await save(db, { ...e, unsure: mayHaveReached(err) && e.unsure, reason });
        if (!noAnswer(err)) run.busy = err;
        return noAnswer(err) ? 'offline' : 'later';
      }
      await save(db, { ...e, unsure: false, state: 'failed', message: err.message || say('error.generic') });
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

const stopped = (person) => me !== person || (pausedToken !== null && person.token === pausedToken);

/**
 * One pass over one ticket's waiting actions, in the order taken. Answers what it left:
 * 'idle', 'later', 'offline' or 'paused'.
 */
async function ticketRound(ticketId, person, run) {
  const owner = ownerOf(person);
  const db = await localDb();
  const tried = new Set();
  const claimed = new Set();
  let left = 'idle';
  for (;;) {
    if (stopped(person)) return 'paused';
    const mine = (await db.entries()).filter((e) => e.owner === owner && e.ticketId === ticketId);
    const head = mine[0];
    if (!head) break;
    if (head.state !== 'waiting') {
      // Everything later on this ticket waits behind a failed action: whoever waits on one is told at once.
      for (const e of mine.slice(1)) settle(e.seq, 'resolve', 'blocked');
      break;
    }
    // Tried in this run and still there: the service was busy; later actions wait behind it.
    if (tried.has(head.seq)) break;
    if (run.stop && !waiters.has(head.seq)) {
      run.failedAt = joined;
      return 'offline';
    }
    tried.add(head.seq);
    const background = !waiters.has(head.seq);
    const send = () => {
      sending.add(head.seq);
      if (background) notify();
      return sendEntry(db, head, person, claimed, run).finally(() => sending.delete(head.seq));
    };
    const result = background ? await inTurn(send) : await send();
    if (background && result === 'sent') sentBehind = true;
    if (background || result === 'failed') notify();
    if (result === 'offline' || result === 'paused') return result;
    if (result === 'later') left = 'later';
  }
  return left;
}

const WORST = ['idle', 'later', 'offline', 'paused'];
const worse = (a, b) => (WORST.indexOf(a) >= WORST.indexOf(b) ? a : b);

/** Runs the sender for one ticket now, or once more after its run in progress. */
function runTicket(ticketId) {
  const id = String(ticketId);
  const known = runs.get(id);
  if (known) {
    known.again = true;
    return known.done;
  }
  const person = me;
  const run = { again: true, stop: false, after: false, done: null, failedAt: undefined, busy: null };
  runs.set(id, run);
  run.done = (async () => {
    let left = 'idle';
    try {
      while (run.again) {
        run.again = false;
        left = await ticketRound(id, person, run);
        if (left === 'offline' || left === 'paused') break;
      }
    } catch {
      left = 'later';
    } finally {
      runs.delete(id);
      // Held behind an action the service just called busy, an action someone waits on gets
      // that answer, as it would have on its own: it was not sent, and nothing is kept.
      // One taken after that failure was never tried: it gets a run of its own.
      const busy = left === 'later' ? run.busy : null;
      for (const [seq, w] of [...waiters]) {
        if (w.ticketId !== id) continue;
        if (run.failedAt !== undefined && w.since > run.failedAt) run.after = true;
        else if (busy) {
          gone.add(seq);
          await (await localDb()).remove(seq).catch(() => {});
          settle(seq, 'reject', busy);
        } else settle(seq, 'resolve', 'kept');
      }
    }
    // No answer while the device says it is offline: the other tickets stop too.
    if (left === 'paused' || (left === 'offline' && deviceOffline())) for (const r of runs.values()) r.stop = true;
    passLeft = worse(passLeft, left);
    recount();
    if (run.after) runTicket(id);
    if (runs.size === 0) {
      const all = passLeft;
      passLeft = 'idle';
      schedule(all);
      const done = idle;
      idle = null;
      if (done) done.resolve();
    }
  })();
  return run.done;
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

/** Resolves when no ticket's run is left. */
function allDone() {
  if (runs.size === 0) return Promise.resolve();
  if (!idle) {
    let resolve;
    const promise = new Promise((r) => {
      resolve = r;
    });
    idle = { promise, resolve };
  }
  return idle.promise;
}

/** Runs the sender for every ticket with actions waiting; resolves when all runs have ended. */
export async function flush() {
  const person = me;
  const owner = ownerOf(person);
  if (owner && !stopped(person)) {
    let entries = [];
    try {
      entries = await (await localDb()).entries();
    } catch {
      /* nothing to send */
    }
    const ids = new Set(entries.filter((e) => e.owner === owner && e.state === 'waiting').map((e) => e.ticketId));
    for (const id of ids) {
      // A run that is ending may have given up on this ticket already: a fresh one follows it.
      const known = runs.get(id);
      if (known) known.after = true;
      else runTicket(id);
    }
  }
  await allDone();
}

/**
 * The service answered something with success (a screen's read, an action): when actions
 * wait for the timer, they go now instead.
 */
function heard() {
  if (!timer) return;
  clearTimeout(timer);
  timer = null;
  failedRounds = 0;
  flush();
}

onAnswered(heard);

/** Whether this action's request is on its way now. */
export const isSending = (seq) => sending.has(seq);

/**
 * Takes a field action on a ticket: stores it, then sends it behind any older ones of the
 * same ticket. Answers 'sent' when the service took it now; 'kept' when it waits in the
 * outbox (no answer); 'unsure' when the answer did not come in time (it is looked up on the
 * ticket before it goes again); 'blocked' when it waits behind a failed action of the same
 * ticket, which the person must retry or discard. A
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
    email: me && typeof me.email === 'string' ? me.email : null,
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
  joined += 1;
  const result = new Promise((resolve, reject) =>
    waiters.set(seq, { ticketId: entry.ticketId, since: joined, resolve, reject }),
  );
  recount();
  runTicket(entry.ticketId);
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
  recount();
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
  recount();
}

/**
 * Drops the actions of people who have not signed in again within 30 days of taking them;
 * the signed-in person's own stay.
 */
export async function pruneEntries(now = Date.now()) {
  const owner = ownerOf(me);
  try {
    const db = await localDb();
    for (const e of await db.entries()) {
      if (entryKept(e, owner, now)) continue;
      gone.add(e.seq);
      await db.remove(e.seq);
    }
  } catch {
    /* tried again at the next change of person */
  }
}

// Whenever the person changes (start-up included), whatever others left too long goes.
onSession(SESSION_EVENTS.changed, () => {
  pruneEntries();
});

/** The e-mails of other people whose unsent actions wait here for them to sign in ('' when unnamed). */
export async function othersWaiting(now = Date.now()) {
  try {
    return waitingFor(await (await localDb()).entries(), ownerOf(me), now);
  } catch {
    return [];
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
  recount();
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
