// The ticket screen's rules, apart from any screen: which number to call, where the map
// leads, where Back goes, and the texts made from a ticket's fields.

import { fmtTime, parseDate } from '../lib/format.js';
import { t as say } from '../lib/lang.js';
import { listOf } from '../lib/lists.js';

const MAPS = 'https://www.google.com/maps';

export const filled = (v) => v != null && String(v).trim() !== '';
export const snapshotOf = (t) => (t.subscriber && typeof t.subscriber === 'object' ? t.subscriber : null);

/** The number to call: the ticket's own, else the customer's, else the contact's; '' when none. */
export function phoneOf(t) {
  const s = snapshotOf(t) || {};
  for (const p of [t.callPhone, s.phone, t.contactPhone]) if (filled(p)) return String(p);
  return '';
}

export function isClosed(t) {
  return t.status === 'RESOLVED' || t.status === 'CLOSED';
}

/** The site's address for the contact row and the map search: the customer's, else the contact's. */
export function addressOf(t) {
  const s = snapshotOf(t) || {};
  if (filled(s.address)) return String(s.address);
  return filled(t.contactAddress) ? String(t.contactAddress) : '';
}

// A coordinate of exactly 0 is a form left blank, not a place in the Gulf of Guinea.
function coordinate(v) {
  if (typeof v !== 'number' && !(typeof v === 'string' && v.trim() !== '')) return null;
  const n = Number(v);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

/** Directions to the ticket's position, else a search for its address, else ''. */
export function mapLink(t) {
  const lat = coordinate(t.latitude);
  const lon = coordinate(t.longitude);
  if (lat !== null && lon !== null) return `${MAPS}/dir/?api=1&destination=${lat},${lon}`;
  const address = addressOf(t);
  return address ? `${MAPS}/search/?api=1&query=${encodeURIComponent(address)}` : '';
}

/**
 * Where Back and Mark fixed lead: the screen the ticket was opened from, else the queue for
 * those who see every ticket and the technician's own jobs for everyone else. Only the
 * page's own routes are followed.
 */
export function backTarget(from, seesAll) {
  if (typeof from === 'string' && from.startsWith('#/')) return from;
  return seesAll ? '#/tickets' : '#/jobs';
}

export function photoLine(n) {
  if (!(n > 0)) return '';
  return say('ticket.photos', { n });
}

/** A photo's file name: the ticket's number, else its id, and the moment it was sent. */
export function photoName(t, id, ms) {
  return `job-${filled(t.ticketNumber) ? t.ticketNumber : id}-${ms}.jpg`;
}

/**
 * The internal note that records arrival; the accuracy is shown to the whole metre. It is
 * the service's record, read back by its words, so it stays in one language.
 */
export function arrivalNote(accuracy) {
  return `Technician on site (\u00b1${Math.round(Number(accuracy) || 0)} m).`;
}

const ARRIVAL_NOTE = /^Technician on site \(\u00b1\d+ m\)\.$/;

/**
 * When arrival on this ticket was last recorded, as the screen says a time: an arrival
 * still waiting to be sent, else the latest arrival note; empty when never.
 */
export function arrivedWhen(t, entries = []) {
  const waiting = entries.filter((e) => e && e.kind === 'arrival' && e.state !== 'failed' && Number.isFinite(e.at));
  if (waiting.length) return fmtTime(new Date(Math.max(...waiting.map((e) => e.at))).toISOString());
  const notes = listOf(t.comments).filter(
    (c) => c && typeof c === 'object' && ARRIVAL_NOTE.test(String(c.body ?? '').trim()),
  );
  if (!notes.length) return '';
  // The latest by its time; notes without a readable time count as the oldest.
  const time = (c) => {
    const d = parseDate(c.createdAt);
    return d && Number.isFinite(d.getTime()) ? d.getTime() : -Infinity;
  };
  const latest = notes.reduce((a, b) => (time(b) >= time(a) ? b : a));
  return fmtTime(latest.createdAt) || say('ticket.earlier');
}

/**
 * The Assign sheet's options, each id as text (ids may come as numbers, a select's values
 * are always text), and the one preselected: the current assignee, else the first.
 */
export function assignChoice(technicians, assignedToId) {
  const options = technicians.map((x) => [String(x && x.id), String((x && x.name) ?? '')]);
  const current = assignedToId == null ? null : String(assignedToId);
  const value = options.some(([v]) => v === current) ? current : options[0][0];
  return { options, value };
}

/** What a waiting action says beside its time: the note or resolution typed, or why it failed. */
export function waitingLine(e) {
  const said = e.kind === 'note' || e.kind === 'arrival' ? e.text : e.kind === 'fixed' ? e.resolution : '';
  return [fmtTime(new Date(e.at).toISOString()), said].filter((x) => x != null && x !== '').join(' · ');
}
