// What the find palette shows for a typed text: the person's screens, the tickets of the
// queue they may see, and the customers the service found, each ranked by how well it
// matches. No page needed; the palette only draws and wires.

import { t as say } from '../lib/lang.js';
import { lower } from '../lib/text.js';

/** Typing must pause this long before a customer search is sent, as on the customers screen. */
export const SEARCH_PAUSE_MS = 400;
/** Customers are searched from this many letters or digits, as on the customers screen. */
export const SEARCH_MIN_CHARS = 2;
/** The most rows of each kind shown. */
export const MAX_PER_KIND = 6;

/**
 * One result.
 * @typedef {{kind: 'screen'|'ticket'|'customer', key: string, title: string, detail: string, href: string}} Found
 */

/** Lower case, single spaces, no spaces at the ends. */
export function fold(text) {
  return lower(String(text ?? ''))
    .replace(/\s+/g, ' ')
    .trim();
}

/** Letters and digits only, lower case: "T-2291" and "t 2291" both give "t2291". */
export const compact = (text) => fold(text).replace(/[^a-z0-9]/g, '');

/**
 * How well `query` matches `text`: 0 for no match, more for a better one. Every word of
 * the query must start a word of the text or lie inside it.
 */
export function score(query, text) {
  const q = fold(query);
  const t = fold(text);
  if (!q || !t) return 0;
  if (t === q) return 100;
  if (t.startsWith(q)) return 80;
  const words = t.split(/[\s\-/.,:()]+/);
  const parts = q.split(' ');
  let total = 0;
  for (const part of parts) {
    if (words.some((w) => w.startsWith(part))) total += 60;
    else if (t.includes(part)) total += 30;
    else return 0;
  }
  return Math.round(total / parts.length);
}

/** How well `query` matches a ticket: by its number (with or without its prefix) or its subject. */
export function ticketScore(query, ticket) {
  if (!ticket || typeof ticket !== 'object') return 0;
  const q = compact(query);
  const number = compact(ticket.ticketNumber);
  let byNumber = 0;
  if (q && number) {
    const digits = number.replace(/^[a-z]+/, '');
    if (number === q || digits === q) byNumber = 100;
    else if (number.startsWith(q) || digits.startsWith(q)) byNumber = 85;
    else if (/\d/.test(q) && number.includes(q)) byNumber = 70;
  }
  return Math.max(byNumber, score(query, ticket.subject));
}

/** The best first, ties in the order given; at most `max`. */
function best(items, scoreOf, max) {
  return items
    .map((item, at) => ({ item, at, s: scoreOf(item) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.at - b.at)
    .slice(0, max)
    .map((x) => x.item);
}

/** The person's screens whose label matches; all of them, in tab order, before anything is typed. */
export function findScreens(query, tabs) {
  const list = Array.isArray(tabs) ? tabs : [];
  const shown = fold(query) ? best(list, (t) => score(query, t.label), MAX_PER_KIND) : list;
  return shown.map((t) => ({
    kind: 'screen',
    key: 'screen:' + t.id,
    title: t.label,
    detail: say('palette.screen'),
    href: '#/' + t.id,
  }));
}

/** The tickets that match, best first. */
export function findTickets(query, tickets) {
  if (!fold(query)) return [];
  const list = Array.isArray(tickets) ? tickets.filter((t) => t && typeof t === 'object' && t.id != null) : [];
  return best(list, (t) => ticketScore(query, t), MAX_PER_KIND).map((t) => ({
    kind: 'ticket',
    key: 'ticket:' + t.id,
    title: [t.ticketNumber, t.subject].filter(Boolean).join(' · ') || say('palette.ticket'),
    detail: t.subscriberName || t.contactName || say('row.noCustomer'),
    href: '#/ticket?id=' + encodeURIComponent(String(t.id)),
  }));
}

/** The customers the service found for the text, in its order (it decides what matches a phone or account). */
export function findCustomers(customers) {
  const list = Array.isArray(customers) ? customers.filter((c) => c && typeof c === 'object' && c.id != null) : [];
  return list.slice(0, MAX_PER_KIND).map((c) => ({
    kind: 'customer',
    key: 'customer:' + c.id,
    title: c.fullName || c.username || say('customer.title'),
    detail: [c.phone, c.accountNumber || c.username].filter(Boolean).join(' · '),
    href: '#/customer?id=' + encodeURIComponent(String(c.id)),
  }));
}

/** Whether a typed text is long enough to ask the service for customers. */
export const searchesCustomers = (query) => fold(query).length >= SEARCH_MIN_CHARS;

/**
 * The groups shown for `query`, each with its heading, empty groups left out: screens,
 * then tickets, then customers.
 * @returns {{heading: string, items: Found[]}[]}
 */
export function paletteGroups(query, { tabs = [], tickets = [], customers = [] } = {}) {
  return [
    { heading: say('palette.screens'), items: findScreens(query, tabs) },
    { heading: say('tab.tickets'), items: findTickets(query, tickets) },
    { heading: say('tab.customers'), items: searchesCustomers(query) ? findCustomers(customers) : [] },
  ].filter((g) => g.items.length);
}
