// The signed-in person: the session record `me` kept in local storage, the permission
// checks, and the tab table that follows from the permission codes (never the role name).

import { isSignedOut, setSession } from '../api.js';
import { clearStoredPages, findToken, forgetToken, keepToken, tokenPlace } from './keyring.js';
import { t } from './lang.js';
import { store } from './store.js';

export { store };

/**
 * The session record.
 * @typedef {object} Me
 * @property {string} token bearer token
 * @property {string} tenant company code
 * @property {string} company company name
 * @property {string} [userId]
 * @property {string} [name]
 * @property {string} [email]
 * @property {string[]} perms permission codes
 * @property {string[]|null} modules enabled modules; null when the service did not say
 * @property {string} [role]
 * @property {number|null} expiresAt token end, in ms since the epoch
 */

/** The signed-in person, or null. Only this module changes it; others read it or listen. @type {Me|null} */
export let me = null;

/**
 * What the session announces, after the change: `changed` whenever the person, their
 * token or their rights change (detail: the reason); `ended` when a person leaves, by
 * signing out, by being refused, or by another person signing in (detail: the reason),
 * so that every module holding something of theirs forgets it.
 */
export const SESSION_EVENTS = Object.freeze({ changed: 'session-changed', ended: 'session-ended' });

const events = new EventTarget();

/** Calls `fn(reason)` on each `event` of SESSION_EVENTS; answers a function that stops it. */
export function onSession(event, fn) {
  const listener = (e) => {
    try {
      fn(e.detail);
    } catch {
      /* one module's listener must not keep the others from hearing */
    }
  };
  events.addEventListener(event, listener);
  return () => events.removeEventListener(event, listener);
}

const announce = (event, reason) => events.dispatchEvent(new CustomEvent(event, { detail: reason }));
const samePerson = (a, b) => !!a && !!b && a.tenant === b.tenant && (a.userId ?? a.email) === (b.userId ?? b.email);

// The one place the person changes: the backend client follows, then everyone is told.
function become(record, reason) {
  const before = me;
  me = record;
  setSession(me ? { token: me.token, tenant: me.tenant } : null);
  if (before && !samePerson(before, me)) announce(SESSION_EVENTS.ended, me ? 'another person' : reason);
  announce(SESSION_EVENTS.changed, reason);
}

/** Holds `record` as the person for this run, storing nothing (tests, and a token renewed but not yet stored). */
export function holdSession(record) {
  become(record, 'held');
}

const isRecord = (s) => !!s && typeof s === 'object' && !Array.isArray(s);
const hasToken = (s) => typeof s.token === 'string' && s.token !== '';

/** Reads the stored session record, if it is a usable one, and hands it to the backend client. */
export function openSession() {
  const s = store.get('session');
  become(isRecord(s) && hasToken(s) ? s : null, 'opened');
  return me;
}

/** The record as stored beside a token kept elsewhere. */
function withoutToken(record) {
  const rest = { ...record };
  delete rest.token;
  return rest;
}

/**
 * Opens the stored session for this run. Inside the desktop host the token comes from
 * the keyring; the stored record holds everything else.
 */
export async function resumeSession() {
  const s = store.get('session');
  const record = isRecord(s) && typeof s.tenant === 'string' ? s : null;
  if (!record && tokenPlace() !== 'storage') {
    // Nobody to resume: the sign-in screen need not wait for the keyring. The question
    // where tokens go is still asked now, and the sign-in screen shows its answer.
    findToken('');
    become(null, 'opened');
    if (s != null) store.del('session');
    return me;
  }
  const found = await findToken(record ? record.tenant : '');
  if (tokenPlace() === 'storage') return openSession();
  // A record from before the keyring was used still carries its token: it moves out now.
  const token = found || (record && hasToken(record) ? record.token : null);
  if (!record || !token) {
    become(null, 'opened');
    // A keyring that did not answer this time may hold the token next time.
    const later = record && tokenPlace() === 'memory';
    if (s != null && !later) store.del('session');
    return me;
  }
  if (hasToken(record)) await moveOut({ ...record, token }, record.token);
  else become({ token, ...record }, 'opened');
  return me;
}

/** A token that sat in the web view's storage file, to be swapped for a new one at start-up. */
let exposed = null;

/**
 * A record from before the keyring was used: its token goes to the keyring (or stays in
 * memory) and, since the storage engine keeps a removed value's bytes in its file, the
 * whole store is emptied and written again without it. The token itself is renewed at
 * start-up, so the one that was on disk stops opening the session.
 */
async function moveOut(record, onDisk) {
  exposed = onDisk;
  await keep(record, 'opened');
  if (me !== record || tokenPlace() === 'storage') return;
  const items = [];
  try {
    const ls = globalThis.localStorage;
    for (let i = 0; i < ls.length; i++) {
      const k = ls.key(i);
      if (k !== 'nvt.session') items.push([k, ls.getItem(k)]);
    }
  } catch {
    return;
  }
  if (!(await clearStoredPages())) return;
  try {
    // Removed first: the page's own view of the store may not have seen it emptied.
    globalThis.localStorage.removeItem('nvt.session');
    for (const [k, v] of items) {
      globalThis.localStorage.removeItem(k);
      globalThis.localStorage.setItem(k, v);
    }
  } catch {
    /* what did not fit is lost, as any storage fault */
  }
  if (me === record && tokenPlace() === 'keyring') store.set('session', withoutToken(record));
}

// Kept for this run and, where the device can, across restarts.
async function keep(record, reason) {
  become(record, reason);
  if (tokenPlace() === 'storage') {
    store.set('session', record);
    return;
  }
  const place = await keepToken(record.tenant, record.token);
  if (me !== record) return; // signed out meanwhile
  if (place === 'keyring') store.set('session', withoutToken(record));
  else if (place === 'storage') store.set('session', record);
  else store.del('session'); // memory only: the next start asks for sign-in
}

/** Signs the person in on this device, with the record built from the sign-in answer. */
export function signIn(record) {
  return keep(record, 'signed in');
}

const REFRESH_BEFORE_MS = 172800000; // tokens last about seven days; renew with two left

/**
 * At start-up: renews a token near its end and reloads the permission codes, then stores
 * the session. A 401 ends it; any other failure (offline, service down) keeps it as loaded.
 * @param {{refresh: () => Promise<*>, permissions: () => Promise<*>}} calls
 */
export async function renewSession(calls) {
  if (!me) return;
  const s = { ...me };
  const wasOnDisk = exposed !== null && exposed === s.token;
  exposed = null;
  try {
    if (wasOnDisk || (s.expiresAt != null && s.expiresAt - Date.now() < REFRESH_BEFORE_MS)) {
      const r = await calls.refresh();
      if (r && r.token) {
        s.token = r.token;
        if (r.expiresIn != null) s.expiresAt = Date.now() + Number(r.expiresIn);
        // Used for this run even if the permissions call below fails; stored only after it.
        become({ ...me, token: s.token, expiresAt: s.expiresAt }, 'renewed');
      }
    }
    const p = await calls.permissions();
    if (p && Array.isArray(p.permissions)) s.perms = p.permissions;
    await keep(s, 'renewed');
  } catch (e) {
    if (isSignedOut(e)) endSession('refused');
  }
}

// Where a person stood when the service refused their session: signed in again, that same
// person goes back there; anyone else starts on their own first tab.
let returnPoint = null;

/** The screen `record`'s person was on when their session was refused, once; else null. */
export function takeReturnPoint(record) {
  const point = returnPoint;
  returnPoint = null;
  return point && samePerson(point, record) ? point.hash : null;
}

/**
 * Forgets the session on this device (the person signed out, or the service refused it);
 * the last company code and e-mail stay. `at`, for a refused session, is the route the
 * person was on.
 * @param {'signed out'|'refused'} reason
 * @param {string|null} [at]
 */
export function endSession(reason = 'signed out', at = null) {
  const company = me && me.tenant;
  const keepsPlace = reason === 'refused' && !!me && typeof at === 'string' && /^#\/(?!login\b)./.test(at);
  returnPoint = keepsPlace ? { tenant: me.tenant, userId: me.userId, email: me.email, hash: at } : null;
  become(null, reason);
  store.del('session');
  // The last coverage point is where this person stood: not left for the next.
  try {
    globalThis.sessionStorage.removeItem('nvt.cov');
  } catch {
    /* nothing kept */
  }
  return forgetToken(company);
}

export function can(p) {
  return !!me && Array.isArray(me.perms) && me.perms.includes(p);
}

export function canAny(...codes) {
  return codes.some(can);
}

/** Whether the person holds any right to approve (a code ending in _APPROVE). */
export const hasApproveRight = () =>
  !!me && Array.isArray(me.perms) && me.perms.some((p) => typeof p === 'string' && p.endsWith('_APPROVE'));

/** A tab; its name is read in the person's language when asked, so a switch renames every tab. */
const tab = (id, icon, show) => ({
  id,
  icon,
  show,
  get label() {
    return t('tab.' + id);
  },
});

/** The tab bar, in display order; `show` decides from the person's permission codes. */
export const TABS = [
  tab('jobs', 'wrench', () => can('HELPDESK:TICKETS:VIEW') && can('HELPDESK:TICKETS:EDIT')),
  tab('tickets', 'ticket', () => canAny('HELPDESK:TICKETS:VIEW_ALL', 'HELPDESK:TICKETS:ASSIGN')),
  tab('customers', 'search', () => can('BILLING:SUBSCRIBERS:VIEW')),
  tab(
    'sales',
    'trend',
    () => can('CRM:LEADS:VIEW') && (me.modules == null || (Array.isArray(me.modules) && me.modules.includes('CRM'))),
  ),
  tab(
    'admin',
    'grid',
    () =>
      canAny('BILLING:APPROVALS:VIEW', 'BILLING:APPROVALS:MANAGE', 'REPORTS:REVENUE:VIEW', 'SYSTEM:PLATFORM:MANAGE') ||
      hasApproveRight(),
  ),
];

/** The tabs this person may see right now; the first is the landing screen. */
export function myTabs() {
  return TABS.filter((t) => t.show());
}

/** "  https://qopnet.norvane.africa/x " and " qopnet " both give "QOPNET". */
export function normaliseCode(text) {
  let code = String(text ?? '')
    .trim()
    .toUpperCase();
  const dot = code.indexOf('.');
  if (dot >= 0) code = code.slice(0, dot);
  return code.replace(/^HTTPS?:\/\//, '');
}
