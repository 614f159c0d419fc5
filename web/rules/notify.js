// What the desktop is told about, apart from any page: the kinds of news, who may hear of
// each, what counts as new, what was already told, and the words of each notice.

import { portGroups } from './admin.js';
import { t } from '../lib/lang.js';
import { listOf } from '../lib/lists.js';
import { serviceTime } from '../lib/text.js';

const MINUTE = 60000;
/** A job due within this time and not started yet is worth a word. */
export const DUE_SOON_MS = 30 * MINUTE;
/** Dark terminals on one port from which the port is worth a word. */
export const DARK_PORT_COUNT = 3;
/** What was told is remembered for this many things of each kind, the newest kept. */
export const KEPT_PER_KIND = 200;

/**
 * The kinds, in the order the settings list them, each named in the catalogue under
 * `notifyKind.<id>`. `on` is the default: a person's own
 * work is on, the busy office kinds are off until turned on. `source` names the request
 * (one the screens make), `may` the right, `screens` the routes that already show it,
 * `baseline` whether what is there on the first look is taken as known (only what comes
 * after is news), `list` the route of a grouped notice.
 */
export const KINDS = Object.freeze([
  {
    id: 'job-assigned',
    on: true,
    source: 'jobs',
    may: 'jobs',
    screens: ['jobs'],
    baseline: true,
    list: '#/jobs',
  },
  {
    id: 'job-due',
    on: true,
    source: 'jobs',
    may: 'jobs',
    screens: ['jobs'],
    baseline: false,
    list: '#/jobs',
  },
  {
    id: 'lead-due',
    on: true,
    source: 'leads',
    may: 'sales',
    screens: ['sales'],
    baseline: false,
    list: '#/sales',
  },
  {
    id: 'payment',
    on: true,
    source: null,
    may: 'customers',
    screens: [],
    baseline: false,
    list: '#/customers',
  },
  {
    id: 'ticket-new',
    on: false,
    source: 'unassigned',
    may: 'queue',
    screens: ['tickets'],
    baseline: true,
    list: '#/tickets',
  },
  {
    id: 'ticket-overdue',
    on: false,
    source: 'overdue',
    may: 'queue',
    screens: ['tickets'],
    baseline: true,
    list: '#/tickets',
  },
  {
    id: 'approval-new',
    on: false,
    source: 'approvals',
    may: 'approve',
    screens: ['approvals', 'admin'],
    baseline: true,
    list: '#/approvals',
  },
  {
    id: 'alert-error',
    on: false,
    source: 'alerts',
    may: 'network',
    screens: ['admin'],
    baseline: true,
    list: '#/admin',
  },
  {
    id: 'los-port',
    on: false,
    source: 'dark',
    may: 'network',
    screens: ['admin'],
    baseline: false,
    list: '#/admin',
  },
]);

const KIND_BY_ID = new Map(KINDS.map((k) => [k.id, k]));
export const kindOf = (id) => KIND_BY_ID.get(id) || null;

/** A kind's name in the person's language, as the settings list it. */
export const kindName = (id) => t(`notifyKind.${id}`);

/**
 * The kinds this person hears of: those their rights allow and their settings keep on.
 * @param {Record<string, boolean>} may rights by name (jobs, queue, sales, approve, network)
 * @param {Record<string, boolean>|null} settings the person's switches; a missing one is the default
 */
export function activeKinds(may, settings) {
  return KINDS.filter((k) => !!may[k.may] && switchedOn(k.id, settings));
}

/** Whether kind `id` is on for a person with these `settings`. */
export function switchedOn(id, settings) {
  const k = kindOf(id);
  if (!k) return false;
  const chosen = settings && typeof settings === 'object' ? settings[id] : undefined;
  return typeof chosen === 'boolean' ? chosen : k.on;
}

const str = (v) => (v == null ? '' : String(v));
const OPEN = new Set(['NEW', 'OPEN', 'ASSIGNED', 'ACKNOWLEDGED']);
const finished = (t) => t.status === 'RESOLVED' || t.status === 'CLOSED';
const timeOf = (text) => {
  const ms = Date.parse(str(text) + (/[zZ]|[+-]\d\d:?\d\d$/.test(str(text)) ? '' : '+03:00'));
  return Number.isNaN(ms) ? null : ms;
};

/** Whether the person did this themselves: nobody is told of their own actions. */
export function ownAction(item, person) {
  const who = person && (person.userId ?? null);
  if (who == null || who === '') return false;
  return ['assignedById', 'createdById', 'requestedById'].some(
    (f) => item[f] != null && String(item[f]) === String(who),
  );
}

const records = (list) => listOf(list).filter((x) => x && typeof x === 'object');

/**
 * What of kind `kindId` is there now in `answer` (the source's items), each with its
 * key: the same thing keeps its key across looks, and a thing worth a new word (a due
 * time moved) gets a new one.
 * @returns {{key: string, item: object}[]}
 */
export function present(kindId, items, now, person) {
  const mine = (list) => records(list).filter((x) => !ownAction(x, person));
  switch (kindId) {
    case 'job-assigned':
    case 'ticket-new':
      return mine(items)
        .filter((t) => !finished(t))
        .map((t) => ({ key: str(t.id), item: t }));
    case 'job-due':
      return mine(items)
        .filter((t) => OPEN.has(t.status))
        .filter((t) => {
          const due = timeOf(t.slaDueAt);
          return due != null && due > now && due - now <= DUE_SOON_MS;
        })
        .map((t) => ({ key: `${t.id}@${t.slaDueAt}`, item: t }));
    case 'ticket-overdue':
      return mine(items)
        .filter((t) => t.overdue === true && !finished(t))
        .map((t) => ({ key: str(t.id), item: t }));
    case 'lead-due': {
      const today = serviceTime(now).slice(0, 10);
      return mine(items)
        .filter((l) => l.stage !== 'WON' && l.stage !== 'LOST')
        .filter((l) => l.followUpOverdue === true || str(l.nextFollowUpAt).slice(0, 10) === today)
        .map((l) => ({ key: `${l.id}@${l.nextFollowUpAt}`, item: l }));
    }
    case 'approval-new':
      return mine(items).map((a) => ({ key: str(a.id), item: a }));
    case 'alert-error':
      return records(items)
        .filter((a) => str(a.severity).toUpperCase() === 'ERROR')
        .map((a) => ({ key: str(a.id || `${a.type}@${a.createdAt}`), item: a }));
    case 'los-port':
      return portGroups(items)
        .filter((g) => g.count >= DARK_PORT_COUNT)
        .map((g) => ({ key: g.key, item: g }));
    default:
      return [];
  }
}

/**
 * What of `now` is news, given what was told before for this kind (`told`, key → time, or
 * null on the very first look), and what to remember after. On a first look at a kind
 * that takes a baseline, everything there counts as known. A kind without a baseline
 * forgets what is gone, so a port that goes dark again is told again.
 * @param {{baseline: boolean}} kind
 * @param {{key: string, item: object}[]} now
 * @param {Record<string, number>|null} told
 * @param {number} at
 */
export function news(kind, now, told, at) {
  const before = told && typeof told === 'object' ? told : null;
  const fresh = before == null && kind.baseline ? [] : now.filter((n) => !before || !Object.hasOwn(before, n.key));
  let kept = { ...(before || {}) };
  if (!kind.baseline) {
    const there = new Set(now.map((n) => n.key));
    kept = Object.fromEntries(Object.entries(kept).filter(([key]) => there.has(key)));
  }
  for (const n of before == null ? now : fresh) kept[n.key] = at;
  return { fresh, told: bounded(kept) };
}

/** The newest KEPT_PER_KIND entries of `told`. */
export function bounded(told, most = KEPT_PER_KIND) {
  const entries = Object.entries(told);
  if (entries.length <= most) return told;
  return Object.fromEntries(entries.sort((a, b) => b[1] - a[1]).slice(0, most));
}

const joined = (parts) => parts.filter((p) => p !== '').join(' · ');
const ticketRoute = (t) => `#/ticket?id=${encodeURIComponent(str(t.id))}`;
const numbers = (list, field) =>
  list
    .map((n) => str(n.item[field]))
    .filter(Boolean)
    .slice(0, 6)
    .join(', ');
/** Notice ids: the host takes letters, digits and . _ : - only, at most 64. */
export const noticeId = (text) =>
  str(text)
    .replace(/[^A-Za-z0-9._:-]/g, '-')
    .slice(0, 64);

/**
 * The notices for the fresh things of one kind: one for a single thing (it opens that
 * thing), one grouped for several ("3 new jobs", opening the list), and one per port for
 * dark ports.
 * @returns {{id: string, title: string, body: string, route: string, priority: string}[]}
 */
export function notices(kindId, fresh, now = Date.now()) {
  const kind = kindOf(kindId);
  if (!kind || fresh.length === 0) return [];
  const one = fresh.length === 1 ? fresh[0].item : null;
  const group = (title, body, priority = 'normal') => [
    { id: noticeId(`${kindId}:group`), title, body, route: kind.list, priority },
  ];
  const single = (title, body, route, priority = 'normal') => [
    { id: noticeId(`${kindId}:${fresh[0].key}`), title, body, route, priority },
  ];
  switch (kindId) {
    case 'job-assigned':
      return one
        ? single(
            t('notice.newJob', { number: str(one.ticketNumber) }),
            joined([str(one.subject), str(one.subscriberName)]),
            ticketRoute(one),
          )
        : group(t('notice.newJobs', { n: fresh.length }), numbers(fresh, 'ticketNumber'));
    case 'job-due': {
      if (!one) return group(t('notice.jobsDue', { n: fresh.length }), numbers(fresh, 'ticketNumber'), 'high');
      const due = timeOf(one.slaDueAt);
      const minutes = Math.max(1, Math.round(((due ?? now) - now) / MINUTE));
      return single(
        t('notice.jobDue', { minutes, number: str(one.ticketNumber) }),
        joined([t('notice.notStarted'), str(one.subject)]),
        ticketRoute(one),
        'high',
      );
    }
    case 'ticket-new':
      return one
        ? single(
            t('notice.newTicket', { number: str(one.ticketNumber) }),
            joined([str(one.subject), str(one.subscriberName)]),
            ticketRoute(one),
          )
        : group(t('notice.newTickets', { n: fresh.length }), numbers(fresh, 'ticketNumber'));
    case 'ticket-overdue':
      return one
        ? single(
            t('notice.ticketOverdue', { number: str(one.ticketNumber) }),
            joined([str(one.subject), str(one.subscriberName)]),
            ticketRoute(one),
            'high',
          )
        : group(t('notice.ticketsOverdue', { n: fresh.length }), numbers(fresh, 'ticketNumber'), 'high');
    case 'lead-due':
      return one
        ? single(
            t(one.followUpOverdue === true ? 'notice.followUpOverdue' : 'notice.followUpToday', {
              name: str(one.fullName),
            }),
            joined([str(one.leadNumber), str(one.notes)]),
            kind.list,
          )
        : group(t('notice.followUps', { n: fresh.length }), numbers(fresh, 'fullName'));
    case 'approval-new':
      return one
        ? single(
            t('notice.approval', { action: str(one.actionLabel || one.actionType) }),
            joined([
              str(one.targetLabel),
              one.requestedByName ? t('notice.askedBy', { name: str(one.requestedByName) }) : '',
            ]),
            kind.list,
          )
        : group(t('notice.approvals', { n: fresh.length }), numbers(fresh, 'targetLabel'));
    case 'alert-error':
      return one
        ? single(t('notice.monitoringError'), str(one.message || one.type), kind.list, 'urgent')
        : group(t('notice.monitoringErrors', { n: fresh.length }), numbers(fresh, 'message'), 'urgent');
    case 'los-port':
      return fresh.map((n) => ({
        id: noticeId(`${kindId}:${n.key}`),
        title: t('notice.noLight', { port: n.item.key }),
        body: t('notice.darkTerminals', { n: n.item.count, names: n.item.names }),
        route: kind.list,
        priority: 'urgent',
      }));
    default:
      return [];
  }
}

/**
 * Whether the person would see it anyway: the window has focus on a screen that shows
 * this kind (or on the very ticket a single notice opens).
 * @param {{focused: boolean, route: string}} view the route as "name" or "name?query"
 */
export function seenOnScreen(kindId, notice, view) {
  const kind = kindOf(kindId);
  if (!kind || !view || !view.focused) return false;
  const name = str(view.route).split('?')[0];
  if (kind.screens.includes(name)) return true;
  return `#/${view.route}` === notice.route;
}

/** A prompt's outcome is asked for this long after it was sent, then forgotten. */
export const PAYMENT_WAIT_MS = 30 * MINUTE;
/** Prompts waited on at once, the newest kept. */
export const KEPT_PAYMENTS = 20;

/**
 * The notice for a prompt the customer paid.
 * @param {{checkoutId: string, subscriberId: string, name: string, amount: string}} p
 */
export function paymentNotice(p) {
  return {
    id: noticeId(`payment:${p.checkoutId}`),
    title: t('notice.paid'),
    body: joined([str(p.amount), str(p.name)]),
    route: `#/customer?id=${encodeURIComponent(str(p.subscriberId))}`,
    priority: 'normal',
  };
}

/** How long the watcher waits after `failures` failed looks in a row: 1, 2, 4… minutes, at most 15. */
export function nextLookIn(failures, every = MINUTE) {
  return Math.min(every * 2 ** Math.min(failures, 10), 15 * MINUTE);
}
