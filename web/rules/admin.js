// The admin screens' rules, apart from any screen: dark terminals grouped by port, and
// the colours of requests and alerts.

import { listOf } from '../lib/lists.js';

const NAMES_SHOWN = 3;

/**
 * Terminals without light grouped by "<OLT> <PON port>", in the order each group first
 * appears: one dead port usually means a cut fibre, so the port matters more than the list.
 * @returns {{key: string, count: number, names: string}[]}
 */
export function portGroups(terminals) {
  const groups = new Map();
  for (const t of listOf(terminals)) {
    const o = t || {};
    const olt = o.oltName == null || o.oltName === '' ? 'OLT' : String(o.oltName);
    const key = `${olt} ${o.ponPort ?? ''}`.trim();
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(String(o.linkedSubscriberName || o.name || ''));
  }
  return [...groups].map(([key, names]) => ({
    key,
    count: names.length,
    names: names.slice(0, NAMES_SHOWN).join(', ') + (names.length > NAMES_SHOWN ? '\u2026' : ''),
  }));
}

/** Colour of a request's tag: removing service is the weightiest, money next. */
export function tagColour(actionType) {
  const type = String(actionType ?? '');
  if (type.includes('SUSPEND') || type.includes('TERMINATE')) return 'bad';
  if (type.includes('PAYMENT')) return 'warn';
  return '';
}

/**
 * A request whose approval cannot be taken back from the app: service suspended or ended,
 * something deleted. Approving one is asked about once more.
 */
export function irreversible(actionType) {
  return /SUSPEND|TERMINATE|DELETE/.test(String(actionType ?? '').toUpperCase());
}

/** Colour of an alert's dot. */
export function alertColour(severity) {
  return severity === 'ERROR' ? 'bad' : severity === 'WARNING' ? 'warn' : '';
}
