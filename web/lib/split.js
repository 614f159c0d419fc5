// A wide window shows a detail screen beside the list it was opened from: the list's own
// screen, as it was left (scroll, search, listeners), moves into a side pane after the
// root element. The route still names the detail alone, so Back and a reload work as in
// a narrow window. A narrow window keeps the list out of the page, so that widening it
// later brings the pane without drawing the detail again.

import { LANGUAGE_CHANGED } from './lang.js';
import { onSession, SESSION_EVENTS, TABS } from './session.js';

/** From this width the list stays beside its detail. */
export const WIDE = '(min-width: 960px)';

/** The list screens each detail screen can be opened from. */
const LISTS_OF = { ticket: ['tickets', 'jobs'], customer: ['customers'] };

let side = null; // {list, screen}

const wide = () => typeof globalThis.matchMedia === 'function' && globalThis.matchMedia(WIDE).matches;

/**
 * Before the screen `to` replaces the screen `from` in `root`: the list to keep beside
 * it, taken out of the root when it is the screen going away; null for none.
 */
export function keepList(root, from, to) {
  const lists = Object.hasOwn(LISTS_OF, to) ? LISTS_OF[to] : [];
  if (!lists.length) return null;
  if (lists.includes(from) && root.firstElementChild) {
    const screen = root.firstElementChild;
    screen.remove();
    // Only the list goes beside: its header, tab bar and unsent line belong to the screen
    // it stands beside (the pane is named after the list instead).
    for (const part of screen.querySelectorAll(':scope > :not(main)')) part.remove();
    // The page has one main part, the screen's; the list's rows move, with their handlers, into a plain box.
    const main = screen.querySelector(':scope > main');
    if (main) {
      const box = document.createElement('div');
      box.className = main.className;
      box.append(...main.childNodes);
      main.replaceWith(box);
    }
    return { list: from, screen };
  }
  return side && lists.includes(side.list) ? side : null;
}

/** The pane is named after its list's tab, in the person's language. */
function paneName(list) {
  const tab = TABS.find((t) => t.id === list);
  return tab ? tab.label : list;
}

/** After the screen is drawn: the pane shows `kept` (or goes), its row of the current route marked. */
export function showList(kept) {
  side = kept || null;
  place();
}

/** Puts the kept list beside the screen while the window is wide, out of the page while narrow. */
function place() {
  const root = document.getElementById('app');
  let pane = document.getElementById('side');
  if (!side || !wide()) {
    if (pane) {
      // The pane's controls go with it; the focus goes to the screen rather than nowhere. A
      // narrowed window may have hidden the pane, and so dropped its focus, just before.
      const active = document.activeElement;
      const had = !active || active === document.body || pane.contains(active);
      pane.remove();
      if (had) focusHeading(root);
    }
    document.body.classList.remove('split');
    return;
  }
  if (!pane) {
    pane = document.createElement('aside');
    pane.id = 'side';
    // After the screen in the document, so the screen's own controls come first to Tab
    // and to a screen reader; the stylesheet draws the list on the left.
    root.after(pane);
  }
  const name = paneName(side.list);
  pane.setAttribute('aria-label', name);
  if (pane.lastElementChild !== side.screen) {
    const title = document.createElement('h2');
    title.className = 'side-title';
    title.textContent = name;
    pane.replaceChildren(title, side.screen);
  }
  document.body.classList.add('split');
  for (const row of pane.querySelectorAll('a.row')) {
    if (row.getAttribute('href') === location.hash) row.setAttribute('aria-current', 'true');
    else row.removeAttribute('aria-current');
  }
}

function focusHeading(root) {
  const heading = root && root.querySelector('h1');
  if (!heading) return;
  heading.setAttribute('tabindex', '-1');
  heading.focus({ preventScroll: true });
}

// The window widened or narrowed under the same screen: the pane follows at once, and the
// screen itself, with its focus and anything typed in it, is left as it is.
if (typeof globalThis.matchMedia === 'function') {
  const query = globalThis.matchMedia(WIDE);
  if (typeof query.addEventListener === 'function') query.addEventListener('change', () => place());
}

onSession(SESSION_EVENTS.ended, () => {
  if (typeof document !== 'undefined') showList(null);
});

// Another language renames the pane with the screen beside it.
globalThis.addEventListener?.(LANGUAGE_CHANGED, () => {
  const pane = side && document.getElementById('side');
  if (!pane) return;
  const name = paneName(side.list);
  pane.setAttribute('aria-label', name);
  const title = pane.querySelector(':scope > .side-title');
  if (title) title.textContent = name;
});
