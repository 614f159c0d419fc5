// The find palette (Ctrl+K, or "/"): one field over any screen that finds the person's
// screens, the tickets of the queue they may see and customers by name, phone or account
// number. It asks the service only what those screens ask: the ticket list once per
// opening, and the customer search after the same pause in typing.

import { api, isSignedOut } from '../api.js';
import { paletteGroups, SEARCH_PAUSE_MS, searchesCustomers } from '../rules/palette.js';
import { handleError } from './errors.js';
import { html, setMarkup } from './html.js';
import { t } from './lang.js';
import { itemsOf, listOf } from './lists.js';
import { go } from './router.js';
import { myTabs, onSession, SESSION_EVENTS } from './session.js';
import { focusKeeper, trapFocus } from './sheet.js';

// What this person may search: the queue of their ticket tab (or their own jobs), and
// customers only with the customers tab.
function sources() {
  const tabs = myTabs();
  const has = (id) => tabs.some((tab) => tab.id === id);
  let tickets = null;
  if (has('tickets')) tickets = async () => itemsOf(await api.tickets({}));
  else if (has('jobs')) tickets = async () => listOf(((await api.techDashboard()) || {}).jobs);
  return { tabs, tickets, customers: has('customers') };
}

let current = null;
onSession(SESSION_EVENTS.ended, () => {
  if (current) current.close();
});

/** Whether the palette is open. */
export const paletteOpen = () => current !== null;

/** Opens the palette; a second call while it is open only focuses its field. */
export function openPalette() {
  if (current) {
    current.input.focus();
    return;
  }
  const { tabs, tickets: ticketSource, customers: searchCustomers } = sources();
  const giveBack = focusKeeper();
  const backdrop = document.createElement('div');
  backdrop.className = 'sheet-backdrop palette-backdrop';
  setMarkup(
    backdrop,
    html`
    <div class="palette" role="dialog" aria-modal="true" aria-label="${t('palette.find')}">
      <input id="pal-q" type="text" role="combobox" aria-expanded="true" aria-controls="pal-list"
        aria-autocomplete="list" aria-label="${t('palette.find')}" placeholder="${t('palette.placeholder')}" autocomplete="off"
        spellcheck="false">
      <div id="pal-list" role="listbox" aria-label="${t('palette.results')}"></div>
      <p id="pal-status" class="muted pal-status" role="status"></p>
    </div>`,
  );
  const box = backdrop.firstElementChild;
  const input = box.querySelector('#pal-q');
  const list = box.querySelector('#pal-list');
  const status = box.querySelector('#pal-status');

  let tickets = [];
  let ticketsAsked = null;
  let customers = [];
  let customersFor = '';
  let searching = false;
  let failed = false;
  let timer = null;
  let runs = 0;
  let items = [];
  let active = 0;

  const failure = (e) => {
    if (isSignedOut(e)) {
      handleError(e);
      return;
    }
    failed = true;
  };

  function select(at) {
    active = items.length ? (at + items.length) % items.length : 0;
    for (const [i, el] of Array.from(list.querySelectorAll('[role="option"]')).entries()) {
      el.setAttribute('aria-selected', i === active ? 'true' : 'false');
      if (i === active) {
        input.setAttribute('aria-activedescendant', el.id);
        el.scrollIntoView({ block: 'nearest' });
      }
    }
    if (!items.length) input.removeAttribute('aria-activedescendant');
  }

  function draw() {
    const query = input.value;
    const groups = paletteGroups(query, { tabs, tickets, customers: customersFor === query.trim() ? customers : [] });
    items = groups.flatMap((g) => g.items);
    let n = 0;
    setMarkup(
      list,
      groups.map(
        (g) => html`
        <div role="group" aria-label="${g.heading}">
          <div class="pal-head" aria-hidden="true">${g.heading}</div>
          ${g.items.map(
            (it) => html`
            <div class="pal-item" role="option" id="pal-o${n++}" data-href="${it.href}" aria-selected="false">
              <b>${it.title}</b>${it.detail && html`<small>${it.detail}</small>`}
            </div>`,
          )}
        </div>`,
      ),
    );
    select(0);
    let said = '';
    if (searching) said = t('palette.searching');
    else if (failed) said = t('palette.failed');
    else if (query.trim()) said = items.length ? t('palette.found', { n: items.length }) : t('palette.none');
    if (status.textContent !== said) status.textContent = said;
  }

  function askTickets() {
    if (ticketsAsked || !ticketSource) return;
    ticketsAsked = ticketSource().then(
      (found) => {
        if (current !== handle) return;
        tickets = found;
        draw();
      },
      (e) => {
        if (current !== handle) return;
        failure(e);
        draw();
      },
    );
  }

  async function askCustomers(query) {
    const mine = ++runs;
    searching = true;
    draw();
    let found = [];
    try {
      found = itemsOf(await api.search(query));
    } catch (e) {
      if (mine === runs && current === handle) failure(e);
    }
    if (mine !== runs || current !== handle) return;
    searching = false;
    customers = found;
    customersFor = query;
    draw();
  }

  function typed() {
    const query = input.value.trim();
    if (query) askTickets();
    clearTimeout(timer);
    runs += 1;
    searching = false;
    if (searchCustomers && searchesCustomers(query) && query !== customersFor) {
      timer = setTimeout(() => askCustomers(query), SEARCH_PAUSE_MS);
    }
    draw();
  }

  function openItem(at) {
    const item = items[at];
    if (!item) return;
    handle.close(false);
    go(item.href);
  }

  const handle = {
    input,
    close(restore = true) {
      if (current !== handle) return;
      current = null;
      clearTimeout(timer);
      runs += 1;
      backdrop.remove();
      if (restore) giveBack();
    },
  };

  input.addEventListener('input', typed);
  backdrop.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      handle.close();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      select(active + (e.key === 'ArrowDown' ? 1 : -1));
    } else if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      openItem(active);
    } else {
      trapFocus(box, e);
    }
  });
  backdrop.addEventListener('click', (e) => {
    if (e.target === backdrop) {
      handle.close();
      return;
    }
    const option = e.target.closest && e.target.closest('[role="option"]');
    if (option) openItem(Array.from(list.querySelectorAll('[role="option"]')).indexOf(option));
  });

  current = handle;
  document.body.appendChild(backdrop);
  draw();
  input.focus();
}
