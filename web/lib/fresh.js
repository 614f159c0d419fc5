// Screens whose data others change meanwhile (jobs assigned, tickets opened by the desk)
// ask for it again when the person comes back to the window and every two minutes while
// they are shown, drawn again in place: an open sheet, what is typed, the focus and the
// scroll position stay as they were. One screen at a time; leaving it or signing out
// stops its timer.

import { onSession, SESSION_EVENTS } from './session.js';

/** How often a screen that stays shown asks again. */
export const FRESH_EVERY_MS = 2 * 60 * 1000;

/** The screen kept fresh now: its content element, how it draws itself again, and its timer. */
let current = null;
let running = false;

function stop() {
  if (!current) return;
  clearInterval(current.timer);
  current = null;
}

async function freshen() {
  if (!current) return;
  if (!current.marker.isConnected) {
    stop();
    return;
  }
  // Coming back to the window can say so twice (focus and visibility): one request will do.
  if (running) return;
  running = true;
  const y = globalThis.scrollY;
  try {
    await current.redraw();
  } finally {
    running = false;
  }
  // Drawn in the same task as the answer, so the place is kept before anything is painted.
  if (globalThis.scrollY !== y) globalThis.scrollTo(globalThis.scrollX, y);
}

// A window out of sight asks nothing; it asks as soon as it is seen again.
function tick() {
  if (document.visibilityState !== 'hidden') freshen();
}

let listening = false;
function listen() {
  if (listening) return;
  listening = true;
  globalThis.addEventListener('focus', () => freshen());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') freshen();
  });
  // Another route is on its way: the screen shown now is being left.
  globalThis.addEventListener('hashchange', stop);
  onSession(SESSION_EVENTS.ended, stop);
}

/**
 * Keeps the screen drawn in `root` fresh while it is shown; `redraw` draws it again in
 * place (the router's `refresh`). Drawing it again calls this anew, which starts the two
 * minutes over.
 * @param {HTMLElement} root
 * @param {() => Promise<unknown>} redraw
 */
export function keepFresh(root, redraw) {
  stop();
  const marker = root.querySelector('main');
  if (!marker) return;
  listen();
  current = { marker, redraw, timer: setInterval(tick, FRESH_EVERY_MS) };
}
