// Signing out: the confirmation behind every sign-out button, and the end of the session
// on this device.

import { t } from './lang.js';
import { dropMyCopies } from './offline.js';
import { discardMine, waiting } from './outbox.js';
import { go } from './router.js';
import { endSession } from './session.js';
import { sheet } from './sheet.js';

/**
 * Ends the session on this device only; the last company code and e-mail stay. A session
 * the service refused keeps the screen the person was on, to go back to once signed in.
 * @param {'signed out'|'refused'} [reason]
 */
export function signOut(reason = 'signed out') {
  endSession(reason, reason === 'refused' ? location.hash : null);
  go('#/login');
}

/** The question before signing out with actions the service has not had yet. */
export function unsentQuestion(n) {
  return t('signOut.unsent', { n });
}

/**
 * One listener serves every sign-out button (id "so") on every screen. Actions not yet
 * sent would be lost with the session, so the person is told first; signed out, they go,
 * with the copies kept for reading offline.
 */
export async function confirmSignOut(e) {
  if (!e.target.closest || !e.target.closest('#so')) return;
  const n = (await waiting()).length;
  const yes = await sheet(
    n > 0
      ? { title: t('signOut.title'), text: unsentQuestion(n), ok: t('signOut.ok'), danger: true }
      : { title: t('signOut.title'), ok: t('signOut.ok') },
  );
  if (!yes) return;
  if (n > 0) await discardMine();
  await dropMyCopies();
  signOut();
}
