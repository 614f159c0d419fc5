// The router: `render` draws the screen named by the location hash into the root
// element; `refresh` draws it again in place when its data changed in the background.
// Screens are registered by name with a loader and fetched on first use, so the first
// screen never waits for the code of the others. Also here: the Back hook of the mobile host.

import { isSignedOut } from '../api.js';
import { handleError } from './errors.js';
import { page } from './frame.js';
import { html, isMarkup, setMarkup } from './html.js';
import { t } from './lang.js';
import { pruneCopies } from './offline.js';
import { onAuthLost, startOutbox, wake } from './outbox.js';
import { me, myTabs, onSession, SESSION_EVENTS, TABS } from './session.js';
import { confirmSignOut } from './signout.js';
import { keepList, showList } from './split.js';

/**
 * What a screen answers: markup, or markup with a function that wires its handlers once
 * the markup is in place.
 * @typedef {{html: object, mount?: (root: HTMLElement) => void}} Drawn
 * @typedef {(params: Record<string,string>) => Promise<object|Drawn>} View
 */

/** Screens by route name, as loaded so far. @type {Record<string, View>} */
export const views = {};

/** Loaders by route name; each resolves to a module whose default export maps route names to views. */
const loaders = {};
const loading = {};

/** @param {Record<string, () => Promise<{default: Record<string, View>}>>} table */
export function registerScreens(table) {
  Object.assign(loaders, table);
}

export function hasScreen(name) {
  return Object.hasOwn(views, name) || Object.hasOwn(loaders, name);
}

/** Fetches a screen's code; a failed fetch is forgotten so that "Try again" fetches anew. */
export function loadScreen(name) {
  if (Object.hasOwn(views, name)) return Promise.resolve(views[name]);
  if (!Object.hasOwn(loaders, name)) return Promise.resolve(undefined);
  if (!loading[name]) {
    loading[name] = loaders[name]().then(
      (mod) => {
        for (const [route, view] of Object.entries(mod.default)) if (!Object.hasOwn(views, route)) views[route] = view;
        return views[name];
      },
      () => {
        delete loading[name];
        throw new Error(t('router.notLoaded'));
      },
    );
  }
  return loading[name];
}

let seqN = 0;
// The view drawn in the root now, which a wide window may keep beside the next one.
let shown = null;
/** The full draw on its way, by its number; 0 when none is. */
let drawing = 0;

const root = () => document.getElementById('app');

export function go(hash) {
  if (location.hash === hash) render();
  else location.hash = hash;
}

/** The route name and query of the current location hash. */
export function currentRoute() {
  const route = location.hash.slice(2);
  const cut = route.indexOf('?');
  return { name: cut < 0 ? route : route.slice(0, cut), query: cut < 0 ? '' : route.slice(cut + 1) };
}

/** The screen a route name leads to for the person signed in now. */
export function chooseView(name) {
  if (!me) return 'login';
  if (!name || name === 'login' || !hasScreen(name)) {
    const tabs = myTabs();
    return tabs.length ? tabs[0].id : 'none';
  }
  return name;
}

function focusFirst(el) {
  // A dialog opened while the screen loaded keeps the focus; the screen is drawn behind it.
  const active = document.activeElement;
  if (active && active.closest && active.closest('.sheet-backdrop')) return;
  const auto = el.querySelector('[autofocus]');
  if (auto) {
    auto.focus();
    return;
  }
  const heading = el.querySelector('h1');
  if (heading) {
    heading.setAttribute('tabindex', '-1');
    heading.focus({ preventScroll: true });
  }
}

// The routes the person came through to the current one. A tab's first screen starts it
// anew; going to a route already on it cuts it back there, so Back never runs in circles.
let trail = [];
onSession(SESSION_EVENTS.ended, () => {
  trail = [];
});

function follow(hash, name) {
  if (!name || name === 'login' || name === 'none' || TABS.some((t) => t.id === name)) {
    trail = [hash];
    return;
  }
  const at = trail.indexOf(hash);
  if (at >= 0) trail = trail.slice(0, at + 1);
  else trail.push(hash);
}

/**
 * Back leads to the screen the person came from, unless the route names its own way back
 * (`from`); opened directly, a screen keeps the Back target it drew.
 */
function pointBack(el, params) {
  if (Object.hasOwn(params, 'from') || trail.length < 2) return;
  const prev = trail[trail.length - 2];
  // From the landing route, the screen's own target names the same tab more plainly.
  if (/^(#\/?)?(login)?(\?.*)?$/.test(prev)) return;
  const link = el.querySelector('.bar a[data-back]');
  if (link) link.setAttribute('href', prev);
}

const asDrawn = (answer) =>
  isMarkup(answer) || answer == null || typeof answer !== 'object' ? { html: answer } : answer;

/** How long a screen's data may take before the wait is shown. */
export const PROGRESS_AFTER_MS = 300;
let progressTimer = null;

// A thin bar under the current screen's header says the next one is on its way; screen
// readers hear it once. The next screen drawn takes it away with the old one.
function showProgress(el) {
  if (el.querySelector('.loadbar')) return;
  const bar = document.createElement('div');
  bar.className = 'loadbar';
  bar.setAttribute('role', 'status');
  const words = document.createElement('span');
  words.className = 'loadbar-text';
  words.textContent = t('router.loading');
  bar.append(words);
  const top = el.querySelector('.screen > header');
  if (top) top.after(bar);
  else el.prepend(bar);
}

function waitShown(el, mine) {
  clearTimeout(progressTimer);
  progressTimer = setTimeout(() => {
    if (mine === seqN) showProgress(el);
  }, PROGRESS_AFTER_MS);
}

function waitOver(mine) {
  if (mine !== seqN) return;
  clearTimeout(progressTimer);
  for (const bar of root().querySelectorAll('.loadbar')) bar.remove();
}

/** Draws the screen of the current hash; any sheet still open is cancelled. */
export async function render() {
  const mine = ++seqN;
  drawing = mine;
  // Start-up, a sign-in or a renewed token: actions still waiting get their chance.
  wake();
  for (const b of document.querySelectorAll('.sheet-backdrop')) b.click();
  const { name, query } = currentRoute();
  const params = Object.fromEntries(new URLSearchParams(query));
  const el = root();
  follow(location.hash, name);
  waitShown(el, mine);
  try {
    const viewName = chooseView(name);
    const view = await loadScreen(viewName);
    if (typeof view !== 'function') throw new Error(t('router.notYet'));
    const answer = await view(params);
    if (mine !== seqN) return;
    const drawn = asDrawn(answer);
    waitOver(mine);
    const kept = keepList(el, shown, viewName);
    setMarkup(el, drawn.html);
    pointBack(el, params);
    if (typeof drawn.mount === 'function') drawn.mount(el);
    focusFirst(el);
    showList(kept);
    shown = viewName;
  } catch (e) {
    if (mine !== seqN) return;
    waitOver(mine);
    showList(null);
    shown = null;
    if (isSignedOut(e)) {
      handleError(e);
      return;
    }
    setMarkup(
      el,
      page({
        title: t('router.failed'),
        back: '#/',
        body: html`
        <div class="card stack">
          <p>${(e && e.message) || t('error.generic')}</p>
          <button class="btn" id="retry" type="button">${t('router.tryAgain')}</button>
        </div>`,
      }),
    );
    pointBack(el, params);
    el.querySelector('#retry').addEventListener('click', () => render());
    focusFirst(el);
  } finally {
    if (drawing === mine) drawing = 0;
  }
}

// What the person is in the middle of: the text in each field and where the focus is.
const fieldKey = (c, i) => (c.id ? '#' + c.id : `${c.tagName}[name="${c.name}"]:${i}`);

function typedState(el) {
  const fields = Array.from(el.querySelectorAll('input:not([type="file"]), textarea, select'));
  const values = new Map(
    fields.map((c, i) => [fieldKey(c, i), c.type === 'checkbox' || c.type === 'radio' ? c.checked : c.value]),
  );
  const active = el.contains(document.activeElement) ? document.activeElement : null;
  const at = active ? fields.indexOf(active) : -1;
  let focus = null;
  if (active && at >= 0) {
    focus = { key: fieldKey(active, at), start: active.selectionStart ?? null, end: active.selectionEnd ?? null };
  } else if (active && active.id) {
    focus = { key: '#' + active.id };
  }
  return { values, focus };
}

function restoreTyped(el, { values, focus }) {
  const fields = Array.from(el.querySelectorAll('input:not([type="file"]), textarea, select'));
  fields.forEach((c, i) => {
    const key = fieldKey(c, i);
    if (!values.has(key)) return;
    if (c.type === 'checkbox' || c.type === 'radio') c.checked = values.get(key);
    else if (c.value !== values.get(key)) c.value = values.get(key);
  });
  if (!focus) return;
  const again = focus.key.startsWith('#')
    ? el.querySelector(focus.key)
    : fields.find((c, i) => fieldKey(c, i) === focus.key);
  if (!again) return;
  again.focus({ preventScroll: true });
  if (focus.start != null && typeof again.setSelectionRange === 'function') {
    try {
      again.setSelectionRange(focus.start, focus.end);
    } catch {
      /* a field without a caret */
    }
  }
}

/**
 * Draws the current screen again with fresh data, in place: an open sheet stays open,
 * what was typed stays typed and the focus stays where it was. A failure leaves the
 * screen as it is, except a refused session, which signs out.
 */
export async function refresh() {
  // A full draw on its way brings fresh data anyway; overtaking it would type back what
  // its action took (a sent note) and show the screen from before that action.
  if (drawing) return;
  const mine = ++seqN;
  wake();
  const { name, query } = currentRoute();
  const params = Object.fromEntries(new URLSearchParams(query));
  const el = root();
  try {
    const view = await loadScreen(chooseView(name));
    if (typeof view !== 'function') return;
    const answer = await view(params);
    if (mine !== seqN) return;
    const drawn = asDrawn(answer);
    const typed = typedState(el);
    setMarkup(el, drawn.html);
    pointBack(el, params);
    if (typeof drawn.mount === 'function') drawn.mount(el);
    restoreTyped(el, typed);
  } catch (e) {
    if (mine === seqN && isSignedOut(e)) handleError(e);
  }
}

/** The mobile host's Back button: true when the page used the press. */
function nvBack() {
  const open = document.querySelector('.sheet-backdrop');
  if (open) {
    open.click();
    return true;
  }
  const link = root().querySelector('.bar a[data-back]');
  if (link) {
    link.click();
    return true;
  }
  return false;
}

/** F5 and Ctrl+R (Cmd+R): the current screen's data afresh, in place; the page itself is never reloaded. */
function freshOnReloadKeys(e) {
  const key = e.key === 'F5' || ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'r' || e.key === 'R'));
  if (!key) return;
  e.preventDefault();
  if (!e.repeat && me) refresh();
}

/** Wires the router to the document: hash changes, sign-out buttons, the reload keys and the Back hook. */
export function startRouter() {
  globalThis.__nvBack = nvBack;
  globalThis.addEventListener('keydown', freshOnReloadKeys);
  root().addEventListener('click', confirmSignOut);
  // A session refused while actions went in the background ends like any other 401.
  onAuthLost((e) => handleError(e));
  startOutbox();
  pruneCopies();
  globalThis.addEventListener('hashchange', () => render());
  // The shortcuts come after the first screen; nothing in it waits for them.
  import('./keys.js').then(
    (m) => m.startKeys(),
    () => {},
  );
}
