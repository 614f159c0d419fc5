// Small pieces of markup that several screens share.

import { html } from './html.js';
import { due, label } from './format.js';
import { t as say } from './lang.js';
import { lower } from './text.js';

export function empty(text) {
  return html`<p class="muted center pad">${text}</p>`;
}

export function prio(p) {
  if (p == null || p === '') return html``;
  return html`<span class="prio ${lower(p)}">${label(p)}</span>`;
}

/**
 * One ticket as a link to its screen; `from`, when given, is the route its Back link
 * returns to; `mark`, a short word shown under its status.
 */
export function ticketRow(t, from, mark) {
  t = t || {};
  const customer = t.subscriberName || t.contactName || say('row.noCustomer');
  const who = t.assignedToName ? ' · ' + t.assignedToName : say('row.unassigned');
  const back = from ? 'from=' + encodeURIComponent(from) + '&' : '';
  return html`
    <a class="row" href="#/ticket?${back}id=${encodeURIComponent(t.id ?? '')}">
      <span class="grow">
        <span class="kv-line">${prio(t.priority)} <small>${t.ticketNumber}</small></span>
        <b>${t.subject}</b><small>${customer}${who}</small>
      </span>
      <span class="end">${due(t)}<small>${label(t.status)}</small>${mark && html`<small class="tag warn">${mark}</small>`}</span>
    </a>`;
}
