// What a person typed into a sheet or form and did not send yet, kept until it is sent:
// for the run, or across a restart for the texts that take longest to write. Each draft
// belongs to one person; signing out drops them all, and another person never sees them.

import { me, onSession, SESSION_EVENTS, store } from './session.js';

const STORE_KEY = 'drafts';

/** Drafts of this run, by owner and name. @type {Map<string, Record<string,string>>} */
const drafts = new Map();

// The owner is written as JSON, whose closing bracket no name can forge.
const ownerOf = (record) => (record ? JSON.stringify([record.tenant, record.userId ?? record.email ?? '']) : null);
const idOf = (owner, name) => `${owner} ${name}`;

function lasting() {
  const kept = store.get(STORE_KEY);
  return kept && typeof kept === 'object' && !Array.isArray(kept) ? kept : {};
}

/** The draft `name` of the person signed in, or null. */
export function readDraft(name) {
  const owner = ownerOf(me);
  if (!owner) return null;
  const id = idOf(owner, name);
  if (drafts.has(id)) return { ...drafts.get(id) };
  const kept = lasting()[id];
  return kept && typeof kept === 'object' ? { ...kept } : null;
}

/**
 * Keeps `values` as the draft `name`; values that say nothing (all empty) drop it.
 * `keep` also stores it on the device, for the next start.
 */
export function keepDraft(name, values, { keep = false } = {}) {
  const owner = ownerOf(me);
  if (!owner) return;
  const id = idOf(owner, name);
  const said = Object.values(values).some((v) => String(v ?? '').trim() !== '');
  if (!said) {
    dropDraft(name);
    return;
  }
  drafts.set(id, { ...values });
  if (keep) store.set(STORE_KEY, { ...lasting(), [id]: { ...values } });
}

/** Forgets the draft `name`: it was sent. */
export function dropDraft(name) {
  const owner = ownerOf(me);
  if (!owner) return;
  const id = idOf(owner, name);
  drafts.delete(id);
  const kept = lasting();
  if (Object.hasOwn(kept, id)) {
    delete kept[id];
    store.set(STORE_KEY, kept);
  }
}

// Signing out leaves nothing typed behind. A session the service refused keeps its
// person's drafts for when they sign in again; anyone else signing in drops them.
onSession(SESSION_EVENTS.ended, (reason) => {
  if (reason === 'refused') return;
  drafts.clear();
  store.del(STORE_KEY);
});
onSession(SESSION_EVENTS.changed, () => {
  const owner = ownerOf(me);
  if (!owner) return;
  const mine = (id) => id.startsWith(owner + ' ');
  for (const id of [...drafts.keys()]) if (!mine(id)) drafts.delete(id);
  const kept = lasting();
  const ids = Object.keys(kept);
  if (ids.some((id) => !mine(id))) {
    store.set(STORE_KEY, Object.fromEntries(ids.filter(mine).map((id) => [id, kept[id]])));
  }
});
