// The watcher: while a person is signed in, it looks every minute at what their screens
// would show and tells the desktop what is new for them (see rules/notify.js). It asks
// nothing when nobody is signed in, nothing in the demo unless the person opted in, and
// nothing while the device is offline; failed looks wait longer each time.

import { api, DEMO_CODE, isSignedOut } from '../api.js';
import { itemsOf, listOf } from './lists.js';
import { go } from './router.js';
import { paid } from '../rules/customer.js';
import {
  activeKinds,
  KEPT_PAYMENTS,
  news,
  nextLookIn,
  notices,
  PAYMENT_WAIT_MS,
  paymentNotice,
  present,
  seenOnScreen,
} from '../rules/notify.js';
import { can, canAny, hasApproveRight, me, onSession, SESSION_EVENTS, store, TABS } from './session.js';

export const LOOK_EVERY_MS = 60000;
// The first look waits until the first screen has drawn and its own requests are answered.
const FIRST_LOOK_MS = 5000;

const SETTINGS_KEY = 'notify-settings';
const TOLD_KEY = 'notified';
const PAYMENTS_KEY = 'notify-payments';

/** Who the stores are kept under: company and person, demo roles included. */
export const personKey = (person) =>
  person && person.tenant
    ? JSON.stringify([person.tenant, String(person.userId ?? person.email ?? person.role ?? '')])
    : null;

function perPerson(key) {
  const all = store.get(key);
  return all && typeof all === 'object' && !Array.isArray(all) ? all : {};
}

/** The signed-in person's switches (kind id → on), and `demo` for the demo opt-in. */
export function readSettings(person = me) {
  const who = personKey(person);
  const mine = who ? perPerson(SETTINGS_KEY)[who] : null;
  return mine && typeof mine === 'object' ? { ...mine } : {};
}

/** Keeps the signed-in person's switches, then looks again with them. */
export function keepSettings(settings, person = me) {
  const who = personKey(person);
  if (!who) return;
  const all = perPerson(SETTINGS_KEY);
  all[who] = { ...settings };
  store.set(SETTINGS_KEY, all);
  follow();
}

/** What the person may see, by the rights the screens check. */
export function rights() {
  const tab = (id) => {
    const t = TABS.find((x) => x.id === id);
    return !!t && !!me && t.show();
  };
  return {
    jobs: tab('jobs'),
    customers: tab('customers'),
    queue: tab('tickets'),
    sales: tab('sales'),
    approve:
      canAny('BILLING:APPROVALS:VIEW', 'BILLING:APPROVALS:MANAGE', 'SYSTEM:PLATFORM:MANAGE') || hasApproveRight(),
    network: can('NETWORK:DEVICE:VIEW'),
  };
}

// The requests, each one a screen already makes.
const SOURCES = {
  jobs: async () => listOf((await api.techDashboard())?.jobs),
  unassigned: async () => itemsOf(await api.tickets({ unassignedOnly: true, openOnly: true })),
  overdue: async () => itemsOf(await api.tickets({ overdueOnly: true })),
  leads: async () => itemsOf(await api.leads()),
  approvals: async () => itemsOf(await api.approvals()),
  alerts: async () => listOf((await api.alerts())?.alerts),
  dark: async () => itemsOf(await api.losOnus()),
};

/** The prompts this person waits on, oldest first. */
function pendingPayments(who) {
  return listOf(perPerson(PAYMENTS_KEY)[who]).filter(
    (p) => p && typeof p === 'object' && typeof p.checkoutId === 'string',
  );
}

function keepPayments(who, list) {
  store.set(PAYMENTS_KEY, { ...perPerson(PAYMENTS_KEY), [who]: list.slice(-KEPT_PAYMENTS) });
}

/**
 * A prompt was sent from a customer's screen: its outcome is told once the person has
 * left that screen (the screen says it itself while it is open).
 * @param {{checkoutId: string, subscriberId: string, name: string, amount: string}} prompt
 */
export function watchPayment(prompt, now = Date.now()) {
  const who = personKey(me);
  if (!who || !prompt || prompt.checkoutId == null || prompt.checkoutId === '') return;
  const entry = {
    ...prompt,
    checkoutId: String(prompt.checkoutId),
    subscriberId: String(prompt.subscriberId),
    at: now,
  };
  keepPayments(who, [...pendingPayments(who).filter((p) => p.checkoutId !== entry.checkoutId), entry]);
}

/** The screen saw the prompt's outcome: nothing more to tell. */
export function paymentSeen(checkoutId) {
  const who = personKey(me);
  if (!who) return;
  keepPayments(
    who,
    pendingPayments(who).filter((p) => p.checkoutId !== String(checkoutId)),
  );
}

// Asks after each prompt waited on, unless its customer's screen is in front.
async function lookAtPayments(who, person, now) {
  const waiting = pendingPayments(who).filter((p) => now - (p.at ?? 0) < PAYMENT_WAIT_MS);
  let failed = false;
  const left = [];
  for (const p of waiting) {
    const notice = paymentNotice(p);
    if (seenOnScreen('payment', notice, view())) {
      left.push(p);
      continue;
    }
    let status;
    try {
      status = await api.stkStatus(p.checkoutId);
    } catch (e) {
      failed = true;
      if (isSignedOut(e)) return false;
      left.push(p);
      continue;
    }
    if (me !== person) return true;
    if (!paid(status)) {
      left.push(p);
      continue;
    }
    await tell(notice);
  }
  // Prompts added while this look ran stay too.
  const asked = new Set(waiting.map((p) => p.checkoutId));
  keepPayments(who, [
    ...left,
    ...pendingPayments(who).filter((p) => !asked.has(p.checkoutId) && now - (p.at ?? 0) < PAYMENT_WAIT_MS),
  ]);
  return !failed;
}

/** Hands a notice to the desktop; outside the desktop app there is none, and nothing to watch for. */
const bridge = globalThis.__hostBridge;
let deliver =
  bridge && typeof bridge.runCommand === 'function' ? (notice) => bridge.runCommand('notify', notice) : null;

/** Replaces the desktop (tests). */
export function deliverTo(fn) {
  deliver = fn;
}

async function tell(notice) {
  try {
    if (deliver) await deliver(notice);
  } catch {
    /* a notice the desktop could not show is not shown again */
  }
}

function view() {
  const focused = typeof document !== 'undefined' && document.visibilityState === 'visible' && document.hasFocus();
  return { focused, route: typeof location !== 'undefined' ? location.hash.slice(2) : '' };
}

/**
 * One look: asks each source the person's kinds need, once, and tells the desktop what
 * is new. Answers whether every source answered.
 */
export async function lookOnce(now = Date.now()) {
  const person = me;
  const who = personKey(person);
  if (!who) return true;
  const kinds = activeKinds(rights(), readSettings(person));
  const names = [...new Set(kinds.map((k) => k.source).filter(Boolean))];
  const answers = await Promise.allSettled(names.map((n) => SOURCES[n]()));
  if (me !== person) return true; // the person changed meanwhile: what came is not theirs
  const got = Object.fromEntries(names.map((n, i) => [n, answers[i]]));
  const allTold = perPerson(TOLD_KEY);
  const told = { ...(allTold[who] || {}) };
  for (const kind of kinds) {
    if (!kind.source) continue;
    const answer = got[kind.source];
    if (answer.status !== 'fulfilled') continue;
    const found = news(kind, present(kind.id, answer.value, now, person), told[kind.id] ?? null, now);
    told[kind.id] = found.told;
    for (const notice of notices(kind.id, found.fresh, now)) {
      if (seenOnScreen(kind.id, notice, view())) continue;
      await tell(notice);
    }
  }
  // Another person's record stays; this person's replaces what it was.
  store.set(TOLD_KEY, { ...perPerson(TOLD_KEY), [who]: told });
  const paymentsOk = kinds.some((k) => k.id === 'payment') ? await lookAtPayments(who, person, now) : true;
  const failed = answers.filter((a) => a.status === 'rejected');
  if (failed.some((a) => isSignedOut(a.reason))) stop();
  return failed.length === 0 && paymentsOk;
}

let timer = null;
let failures = 0;
let watching = null; // the person being watched
let waitingOnline = false;

function stop() {
  clearTimeout(timer);
  timer = null;
  watching = null;
  failures = 0;
}

const offline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

function schedule(ms) {
  clearTimeout(timer);
  timer = setTimeout(tick, ms);
}

async function tick() {
  timer = null;
  if (!watching || me !== watching) return;
  if (offline()) {
    // Paused: the 'online' event resumes it.
    waitingOnline = true;
    return;
  }
  let ok;
  try {
    ok = await lookOnce();
  } catch {
    ok = false;
  }
  if (!watching || me !== watching) return;
  failures = ok ? 0 : failures + 1;
  schedule(ok ? LOOK_EVERY_MS : nextLookIn(failures, LOOK_EVERY_MS));
}

/** Whether anyone is watched now (tests, the benchmark). */
export const isWatching = () => watching !== null;

/** Starts or stops the watcher for whoever is signed in now. */
export function follow() {
  const person = me;
  const wanted =
    deliver !== null &&
    !!person &&
    !!personKey(person) &&
    (person.tenant !== DEMO_CODE || readSettings(person).demo === true) &&
    activeKinds(rights(), readSettings(person)).length > 0;
  if (!wanted) {
    stop();
    return;
  }
  if (watching === person && timer) return;
  watching = person;
  failures = 0;
  schedule(FIRST_LOOK_MS);
}

/** The route a notice opens, when it is one of the app's own: the host checked it too. */
export function routeToOpen(route) {
  return typeof route === 'string' && route.length <= 200 && /^#\/[a-z][a-z-]*(\?[A-Za-z0-9._~%=&-]*)?$/.test(route)
    ? route
    : null;
}

if (typeof globalThis.addEventListener === 'function') {
  globalThis.addEventListener('online', () => {
    if (!waitingOnline) return;
    waitingOnline = false;
    if (watching) schedule(0);
  });
  // A click on a notice: the host raised the window; the page opens the route.
  globalThis.addEventListener('nvt-open-route', (e) => {
    const route = routeToOpen(e.detail);
    if (route && me) go(route);
  });
}

onSession(SESSION_EVENTS.changed, follow);
onSession(SESSION_EVENTS.ended, stop);
