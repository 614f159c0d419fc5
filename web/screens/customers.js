// Customer search: finds a customer by name, phone or account number while the person
// types, each hit with a dot for its connection state. Coming back from a customer runs
// the last search again, so the list is where it was left.

import { api, isSignedOut } from '../api.js';
import { html, setMarkup } from '../lib/html.js';
import { t } from '../lib/lang.js';
import { itemsOf } from '../lib/lists.js';
import { empty } from '../lib/rows.js';
import { onSession, SESSION_EVENTS } from '../lib/session.js';
import { icon } from '../lib/ui.js';
import { handleError } from '../lib/errors.js';
import { page } from '../lib/frame.js';

/** Typing must pause this long before a search is sent. */
export const PAUSE_MS = 400;
/** The most rows drawn, however many customers the service answers. */
export const MAX_ROWS = 40;
const MIN_CHARS = 2;

// Lives as long as the page: the search shown again on return.
let lastSearch = '';
// Searches are numbered so that only the latest one draws: answers can arrive out of order.
let runs = 0;
let timer = null;

// What one person searched for is not shown to the next.
onSession(SESSION_EVENTS.ended, () => {
  lastSearch = '';
  runs += 1;
  clearTimeout(timer);
});

/** The dot's colour class for a customer's `onlineStatus`; anything unknown or missing is offline. */
export function dotClass(onlineStatus) {
  if (onlineStatus === 'ONLINE') return 'good';
  if (onlineStatus === 'CONNECTED_NO_INTERNET') return 'warn';
  return 'bad';
}

/** The customers of a search answer: an array, or a page of results holding one. */
export function customersOf(answer) {
  return itemsOf(answer);
}

function customerRow(c) {
  const account = c.accountNumber || c.username || '';
  return html`
    <a class="row" href="#/customer?id=${encodeURIComponent(c.id ?? '')}">
      <span class="dot ${dotClass(c.onlineStatus)}" aria-hidden="true"></span>
      <span class="grow"><b>${c.fullName || c.username}</b><small>${c.phone || ''} · ${account}</small></span>
      ${icon('chevron')}
    </a>`;
}

/** The results for customers already in hand (also what the rendering benchmark draws). */
export function resultsList(list) {
  return html`<div class="card list">${list.length ? list.map(customerRow) : empty(t('customers.none'))}</div>`;
}

async function search(input, res) {
  const mine = ++runs;
  lastSearch = input.value.trim();
  if (lastSearch.length < MIN_CHARS) {
    setMarkup(res, empty(t('customers.tooShort')));
    return;
  }
  setMarkup(res, html`<div class="loading small"><span class="spin"></span></div>`);
  let found;
  try {
    found = await api.search(lastSearch);
  } catch (e) {
    // A search overtaken by a newer one, or by leaving the screen, reports nothing, except
    // an ended session, which must end whatever is on the screen.
    const current = mine === runs && res.isConnected;
    if (current || isSignedOut(e)) handleError(e);
    if (current) setMarkup(res, '');
    return;
  }
  if (mine !== runs || !res.isConnected) return;
  setMarkup(res, resultsList(customersOf(found).slice(0, MAX_ROWS)));
}

async function customers() {
  const body = html`
    <form id="sf" class="card row nobd" role="search">
      <span class="muted">${icon('search')}</span>
      <input name="q" class="grow plain" type="search" value="${lastSearch}" placeholder="${t('customers.placeholder')}"
        aria-label="${t('customers.label')}" autocomplete="off" autofocus>
    </form>
    <div id="res"></div>`;

  const mount = (root) => {
    const form = root.querySelector('#sf');
    const input = form.elements.namedItem('q');
    const res = root.querySelector('#res');
    clearTimeout(timer);
    input.addEventListener('input', () => {
      clearTimeout(timer);
      // The screen may be gone by the time the pause ends; then nothing is sent.
      timer = setTimeout(() => {
        if (input.isConnected) search(input, res);
      }, PAUSE_MS);
    });
    // Down from the field goes into the results, where the arrows move on.
    input.addEventListener('keydown', (e) => {
      const first = e.key === 'ArrowDown' && res.querySelector('.list > a.row');
      if (!first) return;
      e.preventDefault();
      first.focus();
    });
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      clearTimeout(timer);
      search(input, res);
    });
    if (lastSearch) search(input, res);
  };
  return { html: page({ title: t('customers.title'), tab: 'customers', body }), mount };
}

export default { customers };
