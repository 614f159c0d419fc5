// Reading without a connection: the Jobs screen and the tickets opened today are kept
// from their last good answer, per company and person, in the local database, for a
// week at most: a person who left without signing out does not leave them for ever.
// When the service cannot be reached, a screen draws from that copy under a line saying so.

import { isUnanswered } from '../api.js';
import { fmtTime } from './format.js';
import { html } from './html.js';
import { t } from './lang.js';
import { localDb } from './localdb.js';
import { onChange } from './outbox.js';
import { ownerOf } from '../rules/outbox.js';
import { copyKept } from '../rules/retention.js';
import { me, onSession, SESSION_EVENTS } from './session.js';

/**
 * A kept answer.
 * @typedef {object} Copy
 * @property {string} key owner and screen
 * @property {string} owner
 * @property {string} what the screen's own name for it: "jobs", "ticket:<id>"
 * @property {number} at when the answer came, ms since the epoch
 * @property {*} data the answer
 */

/** Tickets are kept for the day they were opened; the Jobs screen for 7 days at most. */
export function stillGood(copy, now = Date.now()) {
  return copyKept(copy, now);
}

/**
 * Fetches with `fetch` and keeps the answer under `what`; when no answer comes at all, the
 * kept copy stands in. Answers {data, asOf}: asOf is null for a fresh answer, else the time
 * of the copy. Any other failure, or no copy, fails as the fetch did.
 * @param {string} what
 * @param {() => Promise<*>} fetch
 */
export async function readThrough(what, fetch) {
  const owner = ownerOf(me);
  if (!owner) return { data: await fetch(), asOf: null };
  const key = JSON.stringify([owner, what]);
  try {
    const data = await fetch();
    const record = { key, owner, what, at: Date.now(), data };
    localDb()
      .then((db) => db.keepCopy(record))
      .catch(() => {});
    return { data, asOf: null };
  } catch (e) {
    // A refusal by the app is no lost connection: the copy does not stand in for it.
    if (!isUnanswered(e)) throw e;
    let copy;
    try {
      copy = await (await localDb()).copy(key);
    } catch {
      copy = null;
    }
    if (!stillGood(copy)) throw e;
    return { data: copy.data, asOf: copy.at };
  }
}

/** The line over a screen drawn from a kept copy. */
export function offlineLine(asOf) {
  const time = fmtTime(new Date(asOf).toISOString());
  return html`<p class="note warn" role="status">${t('offline.asOf', { time })}</p>`;
}

/** The screen drawn last that wants to stay current; one at a time, so nothing piles up. */
let current = null;
let listening = false;
onSession(SESSION_EVENTS.ended, () => {
  current = null;
  pruneCopies();
});

function redrawCurrent(onlyOffline) {
  if (!current || !current.marker.isConnected) {
    current = null;
    return;
  }
  if (onlyOffline && current.asOf == null) return;
  current.redraw();
}

/**
 * Keeps a screen current while it stays drawn: it draws itself again with `redraw` when
 * actions waiting in the outbox were sent in the background and, when it was drawn from
 * a copy, as soon as the device is back online.
 * @param {HTMLElement} root
 * @param {number|null} asOf
 * @param {() => void} redraw
 */
export function keepCurrent(root, asOf, redraw) {
  const marker = root.querySelector('main');
  current = marker ? { marker, asOf, redraw } : null;
  if (listening) return;
  listening = true;
  onChange(() => redrawCurrent(false));
  globalThis.addEventListener('online', () => redrawCurrent(true));
}

/** Drops copies too old to stand in any more, everyone's: tickets of earlier days, anything of 7 days. */
export async function pruneCopies(now = Date.now()) {
  try {
    await (await localDb()).dropCopies((c) => !stillGood(c, now));
  } catch {
    /* a copy too many is no harm */
  }
}

/** Drops every copy of the signed-in person (they signed out). */
export async function dropMyCopies() {
  const owner = ownerOf(me);
  if (!owner) return;
  try {
    await (await localDb()).dropCopies((c) => c.owner === owner);
  } catch {
    /* nothing more to do */
  }
}
