// The support desk's queue: the company's tickets narrowed by one of four chips.

import { api } from '../api.js';
import { html } from '../lib/html.js';
import { itemsOf } from '../lib/lists.js';
import { empty, ticketRow } from '../lib/rows.js';
import { screen } from '../lib/screen.js';
import { onSession, SESSION_EVENTS } from '../lib/session.js';
import { page } from '../lib/frame.js';
import { currentRoute, go, refresh, render } from '../lib/router.js';
import { keepFresh } from '../lib/fresh.js';
import { t } from '../lib/lang.js';

// A chip's words are read in the person's language each time they are asked for, so a
// change of language shows at the next drawing.
function filterChip(key, words, query) {
  const entry = [key, '', query];
  Object.defineProperty(entry, 1, { get: () => t(words), enumerable: true });
  return Object.freeze(entry);
}

/** The chips in their order: key, text and the query fields each one asks for. */
export const FILTERS = [
  filterChip('open', 'tickets.open', { openOnly: true }),
  filterChip('overdue', 'tickets.late', { overdueOnly: true }),
  // Closed tickets nobody was assigned to are history, not work waiting for someone.
  filterChip('unassigned', 'tickets.unassigned', { unassignedOnly: true, openOnly: true }),
  filterChip('all', 'tickets.all', {}),
];

// The chosen chip lives as long as the page: coming back from a ticket keeps it, a new
// start of the app begins with open tickets again.
let ticketFilter = 'open';
onSession(SESSION_EVENTS.ended, () => {
  ticketFilter = 'open';
});

/** The query fields of a filter key; an unknown key asks for open tickets. */
export function filterQuery(key) {
  const found = FILTERS.find(([k]) => k === key) || FILTERS[0];
  return { ...found[2] };
}

/** The tickets of an answer: a page of results, or a plain list. */
export function ticketList(answer) {
  return itemsOf(answer);
}

/** The queue's body for a list already in hand (also what the rendering benchmark draws). */
export function queueBody(list, current) {
  return html`
    <div class="filters" role="group" aria-label="${t('tickets.filter')}">
      ${FILTERS.map(
        ([key, text]) => html`
        <button type="button" data-action="filter" data-f="${key}" aria-pressed="${key === current ? 'true' : 'false'}">${text}</button>`,
      )}
    </div>
    <div class="card list">${list.length ? list.map((row) => ticketRow(row)) : empty(t('tickets.none'))}</div>`;
}

const tickets = screen({
  load: async () => ticketList(await api.tickets(filterQuery(ticketFilter))),
  draw: (list) => page({ title: t('tickets.title'), tab: 'tickets', body: queueBody(list, ticketFilter) }),
  actions: () => ({
    filter: (chip) => {
      ticketFilter = chip.dataset.f;
      // Beside a ticket in a wide window, a chip leads back to the queue itself.
      return currentRoute().name === 'tickets' ? render() : go('#/tickets');
    },
  }),
  // Tickets opened or taken meanwhile show without a tab change.
  mount: (root) => keepFresh(root, refresh),
});

export default { tickets };
