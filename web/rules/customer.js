// The customer screen's rules, apart from any screen: the connection state and its
// colour, a terminal's fault, the open tickets of an answer, whether a payment came, and
// reading a typed amount or phone number.

import { intlPhone } from '../lib/format.js';
import { t } from '../lib/lang.js';
import { itemsOf } from '../lib/lists.js';
import { moneyText, readAmount } from './money.js';

export { AMOUNT_MAX, readAmount } from './money.js';

/** The connection state: `onlineStatus`, else read from the `online` flag. */
export function connectionOf(c) {
  if (c.onlineStatus != null && c.onlineStatus !== '') return String(c.onlineStatus);
  return c.online === true ? 'ONLINE' : 'OFFLINE';
}

const CONNECTION = {
  ONLINE: ['connection.online', 'good'],
  CONNECTED_NO_INTERNET: ['connection.noInternet', 'warn'],
};

/** Caption and colour class of a connection state; anything unknown is offline. */
export function connectionText(state) {
  const [key, colour] = Object.hasOwn(CONNECTION, state) ? CONNECTION[state] : ['connection.offline', 'bad'];
  return [t(key), colour];
}

/** An optical terminal that lost light, is off, or reports a power fault. */
export function onuFault(onu) {
  return !!onu && /LOS|OFFLINE|POWER/.test(String(onu.status ?? '').toUpperCase());
}

/** The open tickets of an answer that is a list or a page of results. */
export function openTickets(answer) {
  return itemsOf(answer).filter((t) => t.status !== 'RESOLVED' && t.status !== 'CLOSED');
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
    amountRefusal(answer.amount) ||
    (intlPhone(answer.phone) ? null : { field: 'phone', message: t('customer.phoneDigits') })
  );
}

// What a money action will do, said before it is confirmed; nothing until the amount reads.
const amountOf = (text) => {
  const read = readAmount(text);
  return 'amount' in read ? moneyText(read.amount) : null;
};

/** "Record KES 2,000 cash for Lilian Moraa?" */
export function cashLine(name, amountText) {
  const amount = amountOf(amountText);
  return amount ? t('customer.cashLine', { amount, name }) : '';
}

/** "Ask Lilian Moraa to pay KES 1,500 by M-Pesa on 254722000111?" */
export function promptLine(name, amountText, phoneText) {
  const amount = amountOf(amountText);
  const phone = intlPhone(phoneText);
  if (!amount) return '';
  return phone ? t('customer.promptLinePhone', { name, amount, phone }) : t('customer.promptLine', { name, amount });
}

/** "Extend Lilian Moraa's service by 1 day?" */
export function extendLine(name) {
  return t('customer.extendLine', { name });
}

/** The name the payment wait calls the customer by: the first word of the full name. */
export function firstNameOf(c) {
  const full = String((c && (c.fullName || c.username)) ?? '').trim();
  return full ? full.split(/\s+/)[0] : t('customer.theCustomer');
}

/** Seconds as a running clock: 0:05, 1:20. */
export function clock(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** "Waiting for Lilian to enter their PIN…" */
export function waitLine(name) {
  return t('customer.waiting', { name });
}

/**
 * How a payment wait ended: `paid` (with the amount and, when the check said it, the
 * receipt), `unpaid` (every check said no, or the person stopped waiting), or `unknown`
 * (no check could be made or answered). Answers the words and the note's colour.
 * @param {{end: 'paid'|'unpaid'|'stopped'|'unknown', amount?: number, receipt?: string}} wait
 * @returns {[string, string]}
 */
export function waitEnd(wait) {
  if (wait.end === 'paid') {
    const amount = moneyText(wait.amount);
    const words = wait.receipt ? t('wait.paidReceipt', { amount, receipt: wait.receipt }) : t('wait.paid', { amount });
    return [words, 'good'];
  }
  if (wait.end === 'unknown') return [t('wait.unknown'), 'warn'];
  if (wait.end === 'stopped') return [t('wait.stopped'), 'warn'];
  return [t('wait.unpaid'), 'warn'];
}

/** The amount and receipt a paid status check tells, falling back to the amount asked. */
export function paidAs(status, asked) {
  const s = status && typeof status === 'object' ? status : {};
  const amount = Number(s.amount);
  const receipt = [s.mpesaReceiptNumber, s.receiptNumber, s.receipt].find((r) => r != null && String(r).trim() !== '');
  return {
    amount: Number.isFinite(amount) && amount > 0 ? amount : asked,
    receipt: receipt == null ? '' : String(receipt).trim(),
  };
}
