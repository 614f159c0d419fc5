// How long this device keeps what a person leaves on it: the copies that screens read
// without a connection, and the actions the service has not had yet. A person who never
// signs out (they left, or another person signed in after them) leaves both behind.

const DAY_MS = 86400000;
/** A copy for reading offline is kept this long, the Jobs screen's included. */
export const COPY_DAYS = 7;
/** Actions not sent wait this long for their person to sign in again. */
export const UNSENT_DAYS = 30;

const sameDay = (a, b) => new Date(a).toDateString() === new Date(b).toDateString();
const age = (at, now) => (typeof at === 'number' && Number.isFinite(at) ? now - at : Infinity);

/**
 * Whether a kept copy may still stand in for the service's answer at `now`: none older
 * than 7 days, and a ticket only on the day it was read.
 */
export function copyKept(copy, now) {
  if (!copy || age(copy.at, now) > COPY_DAYS * DAY_MS) return false;
  return copy.what === 'jobs' || sameDay(copy.at, now);
}

/**
 * Whether an action not yet sent is still kept at `now`, with `owner` signed in (null:
 * nobody): that person's own until they send or drop it; anyone else's for 30 days after
 * it was taken.
 */
export function entryKept(entry, owner, now) {
  if (!entry) return false;
  if (owner != null && entry.owner === owner) return true;
  return age(entry.at, now) <= UNSENT_DAYS * DAY_MS;
}

/**
 * Whose unsent work waits on this device for them to sign in, with `owner` signed in:
 * each other person once, by e-mail, in the order their first action was taken; '' for
 * work that does not say whose e-mail it is.
 */
export function waitingFor(entries, owner, now) {
  const seen = new Map();
  for (const e of Array.isArray(entries) ? entries : []) {
    if (!e || e.owner === owner || !entryKept(e, owner, now) || seen.has(e.owner)) continue;
    seen.set(e.owner, typeof e.email === 'string' ? e.email : '');
  }
  return [...new Set(seen.values())];
}

/** The sign-in screen's line for unsent work waiting for `email`. */
export function waitingWorkLine(email) {
  return email
    ? `Unsent work is waiting for ${email}. Sign in to send it.`
    : 'Unsent work is waiting on this computer. Sign in to send it.';
}
