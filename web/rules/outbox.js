// The outbox's rules, apart from the sender: whose an action is, what an answer means for
// it, when to try again, whether its effect is already on the ticket, and how the ticket's
// buttons behave while it waits.

import { ApiError, DEMO_CODE, isUnanswered } from '../api.js';
import { parseDate } from '../lib/format.js';
import { listOf } from '../lib/lists.js';

const FIRST_DELAY_MS = 15000;
const LAST_DELAY_MS = 300000;
// The device's clock and the service's may differ; a note found this much before the
// action's time still counts as the action's own.
const CLOCK_SLACK_MS = 10 * 60000;

/** Waits between rounds that left actions waiting: 15 s, doubling to 5 min. */
export function retryDelay(failedRounds) {
  return Math.min(FIRST_DELAY_MS * 2 ** Math.max(0, failedRounds - 1), LAST_DELAY_MS);
}

/** Whose actions are whose: the company and the person; null when nobody (or the demo) is signed in. */
export function ownerOf(person) {
  if (!person || !person.tenant || person.tenant === DEMO_CODE) return null;
  const who = person.userId ?? person.email;
  return who == null || who === '' ? null : JSON.stringify([person.tenant, String(who)]);
}

/**
 * What an answer means for an action being sent.
 * - `done`: it succeeded;
 * - `unsent`: no answer came (it may have reached the service), or the service is busy or
 *   failing for now: try again later;
 * - `auth`: the session is gone: wait for the person to sign in again;
 * - `refused`: the service said no and will say no again.
 */
export function outcome(error) {
  if (!error) return 'done';
  if (!(error instanceof ApiError)) return 'refused';
  switch (error.kind) {
    case 'no-answer':
    case 'timeout':
      return 'unsent';
    case 'signed-out':
      return 'auth';
    // The app or the host would not send it (a path it refuses, a file too large): sent
    // again it fails again, so it is no work for later, whatever the connection.
    case 'refused':
      return 'refused';
    default: {
      const s = error.status;
      return s === 408 || s === 429 || s >= 500 ? 'unsent' : 'refused';
    }
  }
}

// Whether a failure may have left the effect behind on the service.
export const mayHaveReached = (error) =>
  isUnanswered(error) ||
  (error instanceof ApiError && error.kind === 'status' && (error.status === 408 || error.status >= 500));
// No answer at all: the device is offline (or the service out of reach); a busy service says so itself.
export const noAnswer = (error) => isUnanswered(error);

/** The comments of `t` that could be the note `text` written by `person` at `at`. */
function sameNotes(t, text, at, person) {
  return listOf(t && t.comments).filter((c) => {
    if (!c || typeof c !== 'object' || c.body !== text) return false;
    const mine =
      c.authorId != null
        ? String(c.authorId) === String(person.userId)
        : c.authorName != null && c.authorName === person.name;
    if (!mine) return false;
    const when = parseDate(c.createdAt);
    return !!when && !Number.isNaN(when.getTime()) && when.getTime() >= at - CLOCK_SLACK_MS;
  });
}

const noteKey = (c) => (c.id != null ? 'id:' + c.id : `at:${c.createdAt}:${c.body}`);

/**
 * Whether step `step` of `entry` is already done on the ticket `t` as read from the service.
 * Notes matched earlier in the same round are in `claimed`, so two equal notes are two.
 * Answers null when the step leaves no trace on the ticket (a position ping).
 */
export function alreadyThere(entry, step, t, person, claimed = new Set()) {
  if (!t || typeof t !== 'object') return false;
  switch (entry.kind) {
    case 'start':
      return typeof t.status === 'string' && t.status !== '' && t.status !== 'NEW';
    case 'fixed':
      return t.status === 'RESOLVED' || t.status === 'CLOSED';
    case 'photo':
      return listOf(t.attachments).some((a) => a && a.fileName === entry.fileName);
    case 'note':
    case 'arrival': {
      if (entry.kind === 'arrival' && step === 0) return null;
      const found = sameNotes(t, entry.text, entry.at, person).find((c) => !claimed.has(noteKey(c)));
      if (!found) return false;
      claimed.add(noteKey(found));
      return true;
    }
    default:
      return false;
  }
}

/**
 * How the ticket's buttons behave with actions still waiting: as if they had happened.
 * Only the status moves; what the service said stays in the record otherwise.
 */
export function asIfDone(t, entries) {
  const waiting = entries.filter((e) => e.state === 'waiting');
  if (waiting.some((e) => e.kind === 'fixed') && t.status !== 'CLOSED') return { ...t, status: 'RESOLVED' };
  if (waiting.some((e) => e.kind === 'start') && (t.status === 'NEW' || t.status == null))
    return { ...t, status: 'ACKNOWLEDGED' };
  return t;
}
