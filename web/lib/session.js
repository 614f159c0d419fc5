// The signed-in person: the session record `me` kept in local storage, the permission
// checks, and the tab table that follows from the permission codes (never the role name).

import { setSession } from '../api.js';
import { findToken, forgetToken, keepToken, tokenPlace } from './keyring.js';

/** Web Storage under the "nvt." prefix. Storage faults never reach the person. */
export const store = {
  get(k) {
    try {
      const text = globalThis.localStorage.getItem('nvt.' + k);
      return text == null ? null : JSON.parse(text);
    } catch {
      return null;
    }
  },
  set(k, v) {
    try {
      globalThis.localStorage.setItem('nvt.' + k, JSON.stringify(v));
    } catch {
      /* the session lives in memory only */
    }
  },
  del(k) {
    try {
      globalThis.localStorage.removeItem('nvt.' + k);
    } catch {
      /* nothing to do */
    }
  },
};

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

/** The signed-in person, or null. @type {Me|null} */
export let me = null;

/** Replaces the person for this run; the stored record is the caller's business. */
export function setMe(record) {
  me = record;
  setSession(me ? { token: me.token, tenant: me.tenant } : null);
}

const isRecord = (s) => !!s && typeof s === 'object' && !Array.isArray(s);
const hasToken = (s) => typeof s.token === 'string' && s.token !== '';

/** Reads the stored session record, if it is a usable one, and hands it to the backend client. */
export function openSession() {
  const s = store.get('session');
  setMe(isRecord(s) && hasToken(s) ? s : null);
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
    setMe(null);
    if (s != null) store.del('session');
    return me;
  }
  const found = await findToken(record ? record.tenant : '');
  if (tokenPlace() === 'storage') return openSession();
  // A record from before the keyring was used still carries its token: it moves out now.
  const token = found || (record && hasToken(record) ? record.token : null);
  if (!record || !token) {
    setMe(null);
    // A keyring that did not answer this time may hold the token next time.
    const later = record && tokenPlace() === 'memory';
    if (s != null && !later) store.del('session');
    return me;
  }
  if (hasToken(record)) await keepSession({ ...record, token });
  else setMe({ token, ...record });
  return me;
}

/** Signs the person in on this device: kept for this run and, where the device can, across restarts. */
export async function keepSession(record) {
  setMe(record);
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

/** Forgets the session on this device; the last company code and e-mail stay. */
export function dropSession() {
  const company = me && me.tenant;
  setMe(null);
  store.del('session');
  return forgetToken(company);
}

export function can(p) {
  return !!me && Array.isArray(me.perms) && me.perms.includes(p);
}

export function canAny(...codes) {
  return codes.some(can);
}

const hasApproveRight = () =>
  !!me && Array.isArray(me.perms) && me.perms.some((p) => typeof p === 'string' && p.endsWith('_APPROVE'));

/** The tab bar, in display order; `show` decides from the person's permission codes. */
export const TABS = [
  {
    id: 'jobs', label: 'Jobs', icon: 'wrench',
    show: () => can('HELPDESK:TICKETS:VIEW') && can('HELPDESK:TICKETS:EDIT'),
  },
  {
    id: 'tickets', label: 'Tickets', icon: 'ticket',
    show: () => canAny('HELPDESK:TICKETS:VIEW_ALL', 'HELPDESK:TICKETS:ASSIGN'),
  },
  { id: 'customers', label: 'Customers', icon: 'search', show: () => can('BILLING:SUBSCRIBERS:VIEW') },
  {
    id: 'sales', label: 'Sales', icon: 'trend',
    show: () => can('CRM:LEADS:VIEW') && (me.modules == null || (Array.isArray(me.modules) && me.modules.includes('CRM'))),
  },
  {
    id: 'admin', label: 'Admin', icon: 'grid',
    show: () =>
      canAny('BILLING:APPROVALS:VIEW', 'BILLING:APPROVALS:MANAGE', 'REPORTS:REVENUE:VIEW', 'SYSTEM:PLATFORM:MANAGE')
      || hasApproveRight(),
  },
];

/** The tabs this person may see right now; the first is the landing screen. */
export function myTabs() {
  return TABS.filter((t) => t.show());
}

/** "  https://qopnet.norvane.africa/x " and " qopnet " both give "QOPNET". */
export function normaliseCode(text) {
  let code = String(text ?? '').trim().toUpperCase();
  const dot = code.indexOf('.');
  if (dot >= 0) code = code.slice(0, dot);
  return code.replace(/^HTTPS?:\/\//, '');
}
