// The customer screen's rules, apart from any screen: the connection state and its
// colour, a terminal's fault, the open tickets of an answer, whether a payment came, and
// reading a typed amount or phone number.

import { intlPhone } from '../lib/format.js';
import { itemsOf } from '../lib/lists.js';

/** No single payment comes near this; a slip of extra zeros stops here instead of at the customer. */
export const AMOUNT_MAX = 10000000;

const TEXT = {
  amountCents: 'Amounts are whole shillings. Leave out the cents.',
  amountDigits: 'Type the amount in digits, for example 1500.',
  amountLow: 'The amount must be at least KES 1.',
  amountHigh: 'That amount is too large.',
  phoneDigits: 'Type the phone number in digits.',
};

/** The connection state: `onlineStatus`, else read from the `online` flag. */
export function connectionOf(c) {
  if (c.onlineStatus != null && c.onlineStatus !== '') return String(c.onlineStatus);
  return c.online === true ? 'ONLINE' : 'OFFLINE';
}

const CONNECTION = {
  ONLINE: ['Online', 'good'],
  CONNECTED_NO_INTERNET: ['No internet', 'warn'],
};

/** Caption and colour class of a connection state; anything unknown is offline. */
export function connectionText(state) {
  return Object.hasOwn(CONNECTION, state) ? CONNECTION[state] : ['Offline', 'bad'];
}

/** An optical terminal that lost light, is off, or reports a power fault. */
export function onuFault(onu) {
  return !!onu && /LOS|OFFLINE|POWER/.test(String(onu.status ?? '').toUpperCase());
}

/** The open tickets of an answer that is a list or a page of results. */
export function openTickets(answer) {
  return itemsOf(answer).filter((t) => t.status !== 'RESOLVED' && t.status !== 'CLOSED');
}

// One number as typed: digits, then groups of three after a comma, blank or apostrophe
// ("1,500", "1 500 000"), then a decimal part after a dot. Two numbers ("1500 2000",
// "15 00") stay two runs rather than being glued together.
const RUN = /\d+(?:[,'\s\u00a0\u202f]\d{3}(?!\d))*(?:\.\d+)?/g;

/**
 * Reads a typed amount of whole shillings: "1,500", "KES 1 500" and "1500/=" are 1500.
 * Anything that cannot be read as exactly one whole number is refused with a message
 * instead of being guessed at: a decimal part, two numbers, no digits, a minus sign.
 * @param {string} text
 * @returns {{amount: number}|{error: string}}
 */
export function readAmount(text) {
  const typed = String(text ?? '');
  const runs = typed.match(RUN) || [];
  if (runs.length !== 1) return { error: TEXT.amountDigits };
  const run = runs[0];
  if (run.includes('.')) return { error: TEXT.amountCents };
  const before = typed.slice(0, typed.indexOf(run)).trimEnd();
  if (/[-\u2212]$/.test(before)) return { error: TEXT.amountLow };
  const digits = run.replace(/\D/g, '');
  const amount = Number(digits);
  if (amount > AMOUNT_MAX) return { error: TEXT.amountHigh };
  if (amount < 1) return { error: TEXT.amountLow };
  return { amount };
}

/** True when a status check says the customer paid. */
export function paid(status) {
  return !!status && (status.confirmed === true || status.status === 'COMPLETED');
}

/** Why a typed amount cannot be sent, or null. */
export const amountRefusal = (text) => {
  const amount = readAmount(text);
  return 'error' in amount ? { field: 'amount', message: amount.error } : null;
};

/** Why the prompt's amount or phone cannot be sent, or null. */
export function promptRefusal(answer) {
  return (
    amountRefusal(answer.amount) || (intlPhone(answer.phone) ? null : { field: 'phone', message: TEXT.phoneDigits })
  );
}
