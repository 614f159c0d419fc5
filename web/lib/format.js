// Formatting of service values for the person: money, counts, dates and times (service
// times without a zone are Nairobi local time), phone numbers, codes and due times.

import { html } from './html.js';
import { has, locale, t as say } from './lang.js';
import { lower, SERVICE_ZONE } from './text.js';

const DASH = '\u2013';

export function money(n) {
  if (n == null) return DASH;
  return 'KES ' + Number(n).toLocaleString(locale(), { maximumFractionDigits: 0 });
}

export function num(n) {
  if (n == null) return DASH;
  return Number(n).toLocaleString(locale(), { maximumFractionDigits: 3 });
}

const ZONED = /[zZ]|[+-]\d{2}:?\d{2}$/;

export function parseDate(s) {
  if (s == null || s === '') return null;
  const text = String(s);
  return new Date(ZONED.test(text) ? text : text + SERVICE_ZONE);
}

// A value the service wrote badly shows as nothing rather than "Invalid Date".
function validDate(s) {
  const d = parseDate(s);
  return d && !Number.isNaN(d.getTime()) ? d : null;
}

// Making a formatter costs far more than using one (500 leads spent most of their drawing
// on it), so each language keeps its own. They format in UTC the date's fields in the
// device's zone, which reads the same as formatting in that zone and still follows the
// device into another zone.
const formatters = new Map();
function wallClock(d, kind) {
  const loc = locale();
  let f = formatters.get(loc);
  if (!f) {
    f = {
      time: new Intl.DateTimeFormat(loc, { hour: '2-digit', minute: '2-digit', timeZone: 'UTC' }),
      day: new Intl.DateTimeFormat(loc, { day: 'numeric', month: 'short', timeZone: 'UTC' }),
    };
    formatters.set(loc, f);
  }
  const fields = new Date(0);
  fields.setUTCFullYear(d.getFullYear(), d.getMonth(), d.getDate());
  fields.setUTCHours(d.getHours(), d.getMinutes());
  return f[kind].format(fields);
}

const dayMonth = (d) => wallClock(d, 'day');

export function fmtTime(s) {
  const d = validDate(s);
  if (!d) return '';
  if (d.toDateString() === new Date().toDateString()) return wallClock(d, 'time');
  return dayMonth(d);
}

export function fmtDate(s) {
  const d = validDate(s);
  return d ? dayMonth(d) : '';
}

export function intlPhone(p) {
  if (p == null) return '';
  const digits = String(p).replace(/\D/g, '');
  return digits.startsWith('0') ? '254' + digits.slice(1) : digits;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Words of the trade that are read as letters: a label keeps them in capitals.
const ACRONYMS = new Set(['los', 'fat', 'onu', 'olt', 'pon', 'gpon', 'sla', 'ip', 'mac', 'sms', 'id', 'kes']);

/** The words for a service code: the catalogue's when it has them, else spelled out from the code. */
export function label(code) {
  if (code == null || code === '') return '';
  const key = 'code.' + String(code);
  if (has(key)) return say(key);
  return spelled(code);
}

/** A code spelled out as words: "PAYMENT_ISSUE" is "Payment issue", "ONU_LOS" is "ONU LOS". */
export function spelled(code) {
  const text = lower(code)
    .replace(/_/g, ' ')
    .replace(/[a-z]+/g, (word) => (ACRONYMS.has(word) ? word.toUpperCase() : word));
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The due-time badge of a ticket, or the empty text when it has no due time. */
export function due(t) {
  const at = (t && (validDate(t.slaDueAt) || validDate(t.slaResolutionDueAt))) || null;
  if (!at) return html``;
  // Math.round takes a half towards the later value: -2.5 gives -2.
  const m = Math.round((at.getTime() - Date.now()) / 60000);
  const late = t.overdue === true || m < 0;
  const abs = Math.abs(m);
  const span = abs >= 120 ? say('due.hours', { n: Math.round(abs / 60) }) : say('due.minutes', { n: abs });
  const state = late ? ' late' : m < 60 ? ' soon' : '';
  return html`<span class="due${state}">${say(late ? 'due.late' : 'due.in', { span })}</span>`;
}
