// One customer at a glance (account, connection, optical terminal, days left, open
// tickets, recent history) and the account actions: reconnect, a one-day extension, an
// M-Pesa prompt with its wait for the payment, a cash receipt and a new ticket.

import { api } from '../api.js';
import { fmtDate, fmtTime, intlPhone, label, num, sleep } from '../lib/format.js';
import { html, setMarkup } from '../lib/html.js';
import { t as say } from '../lib/lang.js';
import { listOf } from '../lib/lists.js';
import { empty, ticketRow } from '../lib/rows.js';
import { can, onSession, SESSION_EVENTS } from '../lib/session.js';
import { icon, openExternal, toast } from '../lib/ui.js';
import { busy } from '../lib/busy.js';
import { page } from '../lib/frame.js';
import { paymentSeen, watchPayment } from '../lib/watcher.js';
import { render } from '../lib/router.js';
import { screen } from '../lib/screen.js';
import { sheet } from '../lib/sheet.js';
import {
  amountRefusal,
  cashLine,
  clock,
  connectionOf,
  connectionText,
  extendLine,
  firstNameOf,
  onuFault,
  openTickets,
  paid,
  paidAs,
  promptLine,
  promptRefusal,
  readAmount,
  waitEnd,
  waitLine,
} from '../rules/customer.js';
import { moneyText } from '../rules/money.js';

/** Events of the history shown, whatever the service sends. */
export const HISTORY_MAX = 12;
/** The payment wait: this many status checks, this far apart. */
export const CHECKS = 20;
export const CHECK_EVERY_MS = 4000;

const PRIORITIES = ['CRITICAL', 'HIGH', 'MEDIUM', 'LOW'];

function tile(caption, value, cls, under) {
  return html`
    <div class="tile">
      <small>${caption}</small><b${cls && html` class="${cls}"`}>${value}</b>${under != null && html`<small>${under}</small>`}
    </div>`;
}

function identity(c) {
  const account = c.accountNumber || c.username || '';
  const plan = c.planName || c.serviceType || '';
  const paid = c.expiryDate ? say('customer.paidTo', { date: fmtDate(c.expiryDate) }) : '';
  return html`
    <div class="card stack">
      <b class="cust-name">${c.fullName || c.username}</b>
      <small class="muted">${c.phone || ''} · ${account} · ${plan}</small>
      <small class="muted">${paid}${c.address ? ' · ' + c.address : ''}</small>
    </div>`;
}

function tiles(c, onu) {
  const state = connectionOf(c);
  const [text, cls] = connectionText(state);
  const since = state !== 'ONLINE' && c.lastOnlineAt ? fmtTime(c.lastOnlineAt) : '';
  const days = c.daysToExpiry;
  return html`
    <div class="tiles">
      ${tile(say('customer.account'), label(c.status), c.status === 'ACTIVE' ? 'good' : 'bad')}
      ${tile(say('customer.connection'), text, cls, since ? say('customer.since', { time: since }) : null)}
      ${onu && tile('ONU', label(onu.status), onuFault(onu) ? 'bad' : 'good', onu.onuRxPower ?? '')}
      ${days != null && days !== '' && tile(say('customer.daysLeft'), num(days), Number(days) <= 3 ? 'warn' : '')}
    </div>`;
}

function onuNote(onu) {
  if (!onuFault(onu) || onu.ponPort == null || onu.ponPort === '') return '';
  return html`
    <div class="note warn">
      ${say('customer.onuNote', { status: label(onu.status), olt: onu.oltName || say('customer.theOlt'), port: onu.ponPort })}
    </div>`;
}

function buttons(c, key) {
  return html`
    <div class="row2 wrap acts"${can('BILLING:PAYMENTS:EDIT') && html` data-wait-for="${key}"`}>
      ${
        can('BILLING:SUBSCRIBERS:EDIT') &&
        html`
        <button class="btn ghost" id="redial" type="button" data-action="redial">${icon('restart')}${say('customer.reconnect')}</button>`
      }
      ${
        can('BILLING:SUBSCRIPTIONS:UPDATE') &&
        html`
        <button class="btn ghost" id="extend" type="button" data-action="extend">${say('customer.extend1')}</button>`
      }
      ${
        can('BILLING:PAYMENTS:EDIT') &&
        html`
        <button class="btn ghost" id="stk" type="button" data-action="stk">${say('customer.stk')}</button>
        <button class="btn ghost" id="cash" type="button" data-action="cash">${say('customer.cash')}</button>`
      }
      ${
        !!c.phone &&
        html`
        <button class="btn ghost" type="button" data-action="open" data-url="tel:${c.phone}">${icon('phone')}${say('customer.call')}</button>`
      }
    </div>
    ${
      can('HELPDESK:TICKETS:CREATE') &&
      html`
      <button class="btn" id="newt" type="button" data-action="newt">${say('customer.newTicketTech')}</button>`
    }`;
}

/**
 * A payment wait: whom it waits for, since when, and how it ended (null while it runs).
 * @typedef {{key: string, name: string, since: number, end: null|'paid'|'unpaid'|'stopped'|'unknown',
 *   amount: number, receipt: string, halt: () => void}} Wait
 */

/** The payment wait started last for each customer, for this run. @type {Map<string, Wait>} */
const waits = new Map();
onSession(SESSION_EVENTS.ended, () => {
  for (const w of waits.values()) w.halt();
  waits.clear();
});

const elapsed = (w) => clock((Date.now() - w.since) / 1000);

// The wait's note sits under the account buttons while it runs and once it ended: its
// words are a live region that screen readers hear when they change, not at every tick of
// the clock beside them.
function waitNote(key) {
  const w = waits.get(key);
  if (!w) return '';
  const running = w.end == null;
  const [words, cls] = running ? [waitLine(w.name), ''] : waitEnd(w);
  return html`
    <div class="note stk-wait${cls && html` ${cls}`}" id="stk-wait" data-wait="${key}">
      <span class="grow" role="status">${words}</span>
      ${running && html`<b class="stk-clock" aria-hidden="true">${elapsed(w)}</b>`}
      ${running && html`<button class="btn small ghost" type="button" data-action="stopWait">${say('customer.stopWaiting')}</button>`}
    </div>`;
}

/** Brings the wait's note up to date, when its customer's screen is the one shown. */
function showWait(w) {
  const note = document.getElementById('stk-wait');
  const acts = document.querySelector(`main .acts[data-wait-for="${CSS.escape(w.key)}"]`);
  if (note ? note.dataset.wait !== w.key : !acts) return;
  const clockEl = note && note.querySelector('.stk-clock');
  if (w.end == null && clockEl) {
    clockEl.textContent = elapsed(w);
    return;
  }
  const fresh = document.createElement('div');
  setMarkup(fresh, waitNote(w.key));
  const drawn = fresh.firstElementChild;
  if (!note) {
    acts.after(drawn);
    return;
  }
  // The live region stays the same element, so its new words are announced.
  const live = note.querySelector('[role="status"]');
  live.textContent = drawn.querySelector('[role="status"]').textContent;
  drawn.querySelector('[role="status"]').replaceWith(live);
  note.replaceWith(drawn);
}

function historyRow(e) {
  return html`
    <div class="row">
      <span class="grow">${e.description || label(e.eventType)}</span><small>${fmtTime(e.createdAt)}</small>
    </div>`;
}

/** The customer first (the terminal's id comes with it), then the rest side by side. */
async function load(params) {
  const id = params.id;
  if (id == null || id === '') throw new Error(say('customer.notFound'));
  const c = await api.subscriber(id);
  if (c === null || typeof c !== 'object') throw new Error(say('customer.notFound'));

  // Each of these has its own fallback, so none of them can keep the customer from showing.
  const [ticketAnswer, timeline, onuAnswer] = await Promise.all([
    can('HELPDESK:TICKETS:VIEW') ? api.ticketsFor(id).catch(() => []) : [],
    api.timeline(id).catch(() => []),
    c.onuDeviceId && can('NETWORK:DEVICE:VIEW') ? api.device(c.onuDeviceId).catch(() => null) : null,
  ]);
  const onu = onuAnswer !== null && typeof onuAnswer === 'object' ? onuAnswer : null;
  const events = listOf(timeline)
    .filter((e) => e && typeof e === 'object')
    .slice(0, HISTORY_MAX);
  // Bodies carry the id as the service wrote it (a number stays a number).
  return { id, c, onu, open: openTickets(ticketAnswer), events, who: c.id ?? id };
}

function draw({ id, c, onu, open, events }) {
  const here = '#/customer?id=' + encodeURIComponent(id);
  const body = html`
    ${identity(c)}
    ${tiles(c, onu)}
    ${onuNote(onu)}
    ${buttons(c, String(id))}
    ${can('BILLING:PAYMENTS:EDIT') && waitNote(String(id))}
    ${
      open.length > 0 &&
      html`
      <h2 class="section">${say('customer.openTickets')}</h2>
      <div class="card list">${open.map((t) => ticketRow(t, here))}</div>`
    }
    <h2 class="section">${say('customer.history')}</h2>
    <div class="card list timeline">${events.length ? events.map(historyRow) : empty(say('customer.noHistory'))}</div>`;

  return page({ title: c.fullName || say('customer.title'), back: '#/customers', body });
}

const actions = ({ id, c, who }) => ({
  redial: (b) => reconnect(id, b),
  extend: () => extend(id, c),
  stk: (b) => prompt(who, c, b, String(id)),
  stopWait: () => waits.get(String(id))?.halt(),
  cash: () => cash(who, c),
  newt: () => newTicket(who),
  open: (b) => openExternal(b.dataset.url),
});

const nameOf = (c) => c.fullName || c.username || say('customer.thisCustomer');

async function reconnect(id, button) {
  const yes = await sheet({
    title: say('customer.reconnectTitle'),
    text: say('customer.reconnectText'),
    ok: say('customer.reconnect'),
  });
  if (!yes) return;
  await busy(button, async () => {
    await api.redial(id);
    toast(say('customer.reconnectSent'));
  });
}

// Each money action says what it will do before it is confirmed, and works while its
// sheet is open, so a failure leaves what was typed in place.
async function extend(id, c) {
  let done = null;
  const answer = await sheet({
    title: say('customer.extendTitle'),
    ok: say('customer.extendOk'),
    draft: `extend:${id}`,
    fields: [
      { name: 'notes', label: say('customer.reason'), required: true, placeholder: say('customer.reasonExample') },
    ],
    line: () => extendLine(nameOf(c)),
    action: async (a) => {
      const sub = await api.activeSubscription(id);
      if (!sub || typeof sub !== 'object' || sub.id == null || sub.id === '')
        throw new Error(say('customer.noSubscription'));
      done = await api.extend(sub.id, 1, a.notes);
    },
  });
  if (!answer) return;
  toast(say(done && done.pendingApproval === true ? 'customer.forApproval' : 'customer.extended'));
}

async function prompt(id, c, button, key) {
  let sent = null;
  let asked = 0;
  const answer = await sheet({
    title: say('customer.stkTitle'),
    ok: say('customer.send'),
    draft: `stk:${id}`,
    fields: [
      { name: 'amount', label: say('customer.amount'), inputmode: 'numeric', required: true },
      { name: 'phone', label: say('customer.phone'), type: 'tel', required: true, value: c.phone || '' },
    ],
    validate: promptRefusal,
    line: (a) => promptLine(nameOf(c), a.amount, a.phone),
    action: async (a) => {
      asked = readAmount(a.amount).amount;
      sent = await api.stk(id, asked, intlPhone(a.phone));
    },
  });
  if (!answer) return;
  toast(say('customer.promptSent'));
  const checkout = sent && typeof sent === 'object' ? sent.checkoutRequestId : null;
  // A second prompt to the same customer takes over the note; the first one stops.
  waits.get(key)?.halt();
  let halted;
  const stopped = new Promise((resolve) => {
    halted = resolve;
  });
  /** @type {Wait} */
  const w = { key, name: firstNameOf(c), since: Date.now(), end: null, amount: asked, receipt: '', halt: () => {} };
  let stop = false;
  w.halt = () => {
    stop = true;
    halted();
  };
  waits.set(key, w);
  const finish = (end) => {
    if (w.end == null) w.end = end;
    if (waits.get(key) === w) showWait(w);
  };
  if (checkout == null || checkout === '') {
    finish('unknown');
    return;
  }
  // Once the person leaves this screen, the desktop tells them the outcome.
  watchPayment({ checkoutId: checkout, subscriberId: id, name: nameOf(c), amount: moneyText(asked) });
  showWait(w);
  const ticking = setInterval(() => showWait(w), 1000);
  // The button spins for the whole wait, and the note beside it counts the time.
  try {
    await busy(button, async () => {
      let answered = false;
      for (let i = 0; i < CHECKS; i++) {
        await Promise.race([sleep(CHECK_EVERY_MS), stopped]);
        if (stop) break;
        // A failed check is one more unpaid answer: the customer may still be typing the PIN.
        const status = await Promise.race([api.stkStatus(checkout).catch(() => null), stopped]);
        if (stop) break;
        if (status && typeof status === 'object') answered = true;
        if (paid(status)) {
          paymentSeen(checkout);
          Object.assign(w, paidAs(status, asked));
          finish('paid');
          toast(say('customer.paymentReceived'));
          await render();
          return;
        }
      }
      finish(stop ? 'stopped' : answered ? 'unpaid' : 'unknown');
    });
  } finally {
    clearInterval(ticking);
    finish('stopped');
  }
}

async function cash(id, c) {
  const answer = await sheet({
    title: say('customer.cashTitle'),
    text: say('customer.cashText'),
    ok: say('customer.record'),
    draft: `cash:${id}`,
    fields: [
      { name: 'amount', label: say('customer.amount'), inputmode: 'numeric', required: true },
      { name: 'ref', label: say('customer.receipt'), required: true },
    ],
    validate: (a) => amountRefusal(a.amount),
    line: (a) => cashLine(nameOf(c), a.amount),
    action: (a) => api.cash(id, readAmount(a.amount).amount, a.ref),
  });
  if (!answer) return;
  toast(say('customer.recorded'));
  await render();
}

// The technician list is fetched before the sheet opens; the guard keeps a second press from opening another.
async function newTicket(id) {
  let technicians = [];
  if (can('HELPDESK:TICKETS:ASSIGN')) {
    const list = await api.technicians().catch(() => []);
    technicians = listOf(list).filter((t) => t && t.id != null && t.id !== '');
  }
  const fields = [
    { name: 'subject', label: say('newTicket.subject'), required: true, placeholder: say('newTicket.subjectExample') },
    {
      name: 'priority',
      label: say('newTicket.priority'),
      options: PRIORITIES.map((p) => [p, say('priority.' + p)]),
      value: 'MEDIUM',
    },
  ];
  if (technicians.length) {
    fields.push({
      name: 'tech',
      label: say('newTicket.tech'),
      value: '',
      options: [['', say('newTicket.notNow')], ...technicians.map((t) => [String(t.id), t.name ?? ''])],
    });
  }
  fields.push({ name: 'description', label: say('newTicket.details'), multiline: true });
  // Sent while the sheet is open: a failure keeps it, with everything typed.
  let made = null;
  const answer = await sheet({
    title: say('newTicket.title'),
    ok: say('newTicket.create'),
    draft: `ticket-new:${id}`,
    fields,
    action: async (a) => {
      const tech = a.tech ? technicians.find((t) => String(t.id) === a.tech) : null;
      made = await api.newTicket({
        subject: a.subject,
        description: a.description || a.subject,
        priority: a.priority,
        category: 'TECHNICAL_SUPPORT',
        source: 'PHONE',
        subscriberId: id,
        assignedToId: tech ? tech.id : null,
      });
    },
  });
  if (!answer) return;
  const number = made && made.ticketNumber != null ? made.ticketNumber : '';
  toast(say('newTicket.created', { number }));
  await render();
}

export default { customer: screen({ load, draw, actions }) };
