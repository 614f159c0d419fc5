// The router and the page frame: `render` draws the screen named by the location hash
// into the root element, inside the common frame of `page`. Screens are registered by
// name with a loader and fetched on first use, so the first screen never waits for the
// code of the others. Also here: the busy state of controls, the common error handler,
// sign-out and the Back hook of the mobile host.

import { isSignedOut } from '../api.js';
import { html, isMarkup, setMarkup } from './html.js';
import { dropMyCopies, pruneCopies } from './offline.js';
import { discardMine, onAuthLost, startOutbox, waiting, wake } from './outbox.js';
import { endSession, me, myTabs } from './session.js';
import { icon, sheet, toast } from './ui.js';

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
        throw new Error('This screen could not be loaded. Please try again.');
      },
    );
  }
  return loading[name];
}

let seqN = 0;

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

export async function render() {
  const mine = ++seqN;
  // Start-up, a sign-in or a renewed token: actions still waiting get their chance.
  wake();
  for (const b of document.querySelectorAll('.sheet-backdrop')) b.click();
  const { name, query } = currentRoute();
  const params = Object.fromEntries(new URLSearchParams(query));
  const el = root();
  try {
    const view = await loadScreen(chooseView(name));
    if (typeof view !== 'function') throw new Error('This screen is not available yet.');
    const answer = await view(params);
    if (mine !== seqN) return;
    const drawn = isMarkup(answer) || answer == null || typeof answer !== 'object' ? { html: answer } : answer;
    setMarkup(el, drawn.html);
    if (typeof drawn.mount === 'function') drawn.mount(el);
    focusFirst(el);
  } catch (e) {
    if (mine !== seqN) return;
    if (isSignedOut(e)) {
      handleError(e);
      return;
    }
    setMarkup(el, page({
      title: 'Something went wrong',
      back: '#/',
      body: html`
        <div class="card stack">
          <p>${(e && e.message) || 'Something went wrong.'}</p>
          <button class="btn" id="retry" type="button">Try again</button>
        </div>`,
    }));
    el.querySelector('#retry').addEventListener('click', () => render());
    focusFirst(el);
  }
}

/** The common frame: header bar (or the screen's own header), content column and tab bar. */
export function page({ title = '', back, body = '', tab, header, action } = {}) {
  const tabs = tab && html`
    <nav class="tabs" aria-label="Main">
      ${myTabs().map((t) => html`
        <a href="#/${t.id}"${t.id === tab && html` class="on" aria-current="page"`}>
          ${icon(t.icon)}<span>${t.label}</span>
        </a>`)}
    </nav>`;
  let top = header;
  if (header == null) {
    // Back targets are the page's own routes; anything that is not a hash is not linked.
    const backLink = back && String(back).startsWith('#')
      && html`<a class="iconbtn" href="${back}" aria-label="Back">${icon('back')}</a>`;
    top = html`<header class="bar">${backLink}<h1>${title}</h1>${action}</header>`;
  }
  return html`<div class="screen${tab && html` has-tabs`}">${top}<main class="content">${body}</main>${tabs}</div>`;
}

/** Runs an action with its control showing a spinner; failures become toasts, never exceptions. */
export async function busy(control, fn) {
  let kept = null;
  let label = null;
  if (control) {
    // The control's own nodes are set aside, not copied, so a file input inside keeps its handlers.
    kept = Array.from(control.childNodes);
    // While only the spinner shows, the control keeps its name for screen readers and says it is busy.
    label = control.getAttribute('aria-label');
    const name = label || control.textContent.trim();
    if (name) control.setAttribute('aria-label', name);
    control.setAttribute('aria-busy', 'true');
    control.disabled = true;
    const spin = document.createElement('span');
    spin.className = 'spin';
    spin.setAttribute('aria-hidden', 'true');
    control.replaceChildren(spin);
  }
  try {
    return await fn();
  } catch (e) {
    try {
      handleError(e);
    } catch {
      /* reporting must not fail the caller */
    }
    return undefined;
  } finally {
    if (control && control.isConnected) {
      control.disabled = false;
      control.removeAttribute('aria-busy');
      if (label == null) control.removeAttribute('aria-label');
      control.replaceChildren(...kept);
    }
  }
}

export function handleError(e) {
  if (isSignedOut(e)) {
    signOut();
    toast('Please sign in again.');
    return;
  }
  toast((e && e.message) || 'Something went wrong.', 'bad');
}

/** Ends the session on this device only; the last company code and e-mail stay. */
export function signOut() {
  endSession();
  go('#/login');
}

/** The question before signing out with actions the service has not had yet. */
export function unsentQuestion(n) {
  return n === 1 ? "1 action hasn't been sent yet. Sign out anyway?" : `${n} actions haven't been sent yet. Sign out anyway?`;
}

// One listener serves every sign-out button (id "so") on every screen. Actions not yet
// sent would be lost with the session, so the person is told first; signed out, they go,
// with the copies kept for reading offline.
async function confirmSignOut(e) {
  if (!e.target.closest || !e.target.closest('#so')) return;
  const n = (await waiting()).length;
  const yes = await sheet(n > 0
    ? { title: 'Sign out?', text: unsentQuestion(n), ok: 'Sign out', danger: true }
    : { title: 'Sign out?', ok: 'Sign out' });
  if (!yes) return;
  if (n > 0) await discardMine();
  await dropMyCopies();
  signOut();
}

/** The mobile host's Back button: true when the page used the press. */
function nvBack() {
  const open = document.querySelector('.sheet-backdrop');
  if (open) {
    open.click();
    return true;
  }
  const link = root().querySelector('.bar a.iconbtn[aria-label="Back"]');
  if (link) {
    link.click();
    return true;
  }
  return false;
}

/** Wires the router to the document: hash changes, sign-out buttons and the Back hook. */
export function startRouter() {
  globalThis.__nvBack = nvBack;
  root().addEventListener('click', confirmSignOut);
  // A session refused while actions went in the background ends like any other 401.
  onAuthLost((e) => handleError(e));
  startOutbox();
  pruneCopies();
  globalThis.addEventListener('hashchange', () => render());
}
