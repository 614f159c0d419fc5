// Inside the desktop host the bearer token lives in the desktop's keyring, one secret
// a company, and never in the web view's storage, which the web view writes to disk as
// plain text. When no keyring answers, the token lives in memory for this run only.
// A host without these commands (the mobile host) and a plain browser keep the token
// in the stored session record, as before.

const hostBridge = globalThis.__hostBridge;
const bridge = hostBridge && typeof hostBridge.runCommand === 'function' ? hostBridge : null;

/**
 * Where the token is kept: 'storage' (in the stored record), 'keyring', or 'memory'
 * (this run only); null until the host has been asked.
 * @type {'storage'|'keyring'|'memory'|null}
 */
let place = bridge ? null : 'storage';

/** The company and token last read from or written to the keyring. */
let kept = null;

// Keyring calls run one after another, so a sign-out's delete can never overtake the
// store of the sign-in before it, nor the other way round.
let queue = Promise.resolve();
function inTurn(fn) {
  const next = queue.then(fn);
  queue = next.catch(() => {});
  return next;
}

async function read(company) {
  try {
    const r = await bridge.runCommand('secret_read', { company });
    place = r && r.available ? 'keyring' : 'memory';
    const token = place === 'keyring' && typeof r.token === 'string' && r.token ? r.token : null;
    kept = token ? { company, token } : null;
    return token;
  } catch {
    // The host has no such command: it keeps the page's storage safe its own way.
    place = 'storage';
    return null;
  }
}

/** Asks the host for the token kept for `company` ('' only asks where tokens go). */
export function findToken(company) {
  if (!bridge) return Promise.resolve(null);
  return inTurn(() => read(String(company ?? '')));
}

/** Settles once every keyring call asked for so far has been answered. */
export function keyringSettled() {
  return inTurn(() => place);
}

/** Where tokens are kept in this run. */
export function tokenPlace() {
  return place;
}

/** False when this computer cannot keep a session beyond this run. */
export function canRemember() {
  return place !== 'memory';
}

/** Keeps `token` for `company`; answers where it went. A keyring that stops answering leaves it in memory. */
export function keepToken(company, token) {
  if (!bridge) return Promise.resolve(place);
  return inTurn(async () => {
    if (place == null) await read('');
    if (place !== 'keyring') return place;
    if (kept && kept.company === company && kept.token === token) return place;
    try {
      const r = await bridge.runCommand('secret_store', { company, token });
      if (r && r.stored) {
        kept = { company, token };
        return place;
      }
    } catch {
      /* as good as refused */
    }
    kept = null;
    place = 'memory';
    return place;
  });
}

/** Removes the token kept for `company`, if any. Never fails. */
export function forgetToken(company) {
  if (!bridge || place === 'storage' || !company) return Promise.resolve();
  return inTurn(async () => {
    kept = null;
    try {
      await bridge.runCommand('secret_delete', { company });
    } catch {
      /* nothing more to do */
    }
  });
}

/**
 * Empties the web view's local storage on disk, its files and freed pages included; the
 * caller writes back what it still needs. Answers whether it was emptied.
 */
export function clearStoredPages() {
  if (!bridge || place === 'storage') return Promise.resolve(false);
  return inTurn(async () => {
    try {
      const r = await bridge.runCommand('storage_clear', {});
      return !!(r && r.cleared);
    } catch {
      return false;
    }
  });
}
