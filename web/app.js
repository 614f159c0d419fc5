// Entry module: registers the screens with the router, opens the stored session and
// draws the first screen. It also re-exports the page's shared library, so that one
// import reaches every helper.

import { api } from './api.js';
import { chooseView, currentRoute, loadScreen, refresh, registerScreens, render, startRouter } from './lib/router.js';
import { renewSession, resumeSession } from './lib/session.js';
import { LANGUAGE_CHANGED } from './lib/lang.js';

export { h, html, trusted } from './lib/html.js';
export { money, num, parseDate, fmtTime, fmtDate, intlPhone, sleep, label, due } from './lib/format.js';
export { store, me, can, canAny, TABS, myTabs, normaliseCode, openSession } from './lib/session.js';
export { ICONS, icon, openExternal, toast, locate, shrinkPhoto } from './lib/ui.js';
export { sheet } from './lib/sheet.js';
export { views, go, render, refresh, hasScreen } from './lib/router.js';
export { page } from './lib/frame.js';
export { busy, guard, wireActions } from './lib/busy.js';
export { handleError } from './lib/errors.js';
export { signOut } from './lib/signout.js';
export { empty, prio, ticketRow } from './lib/rows.js';

// Each screen's code is fetched the first time its route is drawn.
registerScreens({
  login: () => import('./screens/login.js'),
  none: () => import('./screens/login.js'),
  jobs: () => import('./screens/jobs.js'),
  tickets: () => import('./screens/tickets.js'),
  ticket: () => import('./screens/ticket.js'),
  customers: () => import('./screens/customers.js'),
  customer: () => import('./screens/customer.js'),
  sales: () => import('./screens/sales.js'),
  'lead-new': () => import('./screens/lead.js'),
  admin: () => import('./screens/admin.js'),
  approvals: () => import('./screens/admin.js'),
});

/** Opens the stored session, renews a token near its end, reloads the permission codes, then draws the first screen. */
export async function start() {
  await resumeSession();
  // The first screen's code loads while the session is checked; a failure shows on render.
  loadScreen(chooseView(currentRoute().name)).catch(() => {});
  await renewSession(api);
  await render();
}

// The watcher and its rules are not needed to draw the first screen: they load after it and
// then follow whoever is signed in by that time.
function watchAfterFirstScreen() {
  import('./lib/watcher.js').then(
    (m) => m.follow(),
    () => {},
  );
}

if (typeof document !== 'undefined') {
  startRouter();
  // Another language draws the screen again in place: what was typed stays.
  globalThis.addEventListener(LANGUAGE_CHANGED, () => refresh());
  start().finally(watchAfterFirstScreen);
}
