// Entry module: registers the screens with the router, opens the stored session and
// draws the first screen. It also re-exports the page's shared library, so that one
// import reaches every helper.

import { api, isSignedOut } from './api.js';
import { chooseView, currentRoute, loadScreen, registerScreens, render, startRouter } from './lib/router.js';
import { dropSession, keepSession, me, resumeSession, setMe } from './lib/session.js';

export { h, html, trusted } from './lib/html.js';
export { money, num, parseDate, fmtTime, fmtDate, intlPhone, sleep, label, due } from './lib/format.js';
export { store, me, can, canAny, TABS, myTabs, normaliseCode, openSession } from './lib/session.js';
export { ICONS, icon, openExternal, toast, sheet, locate, shrinkPhoto } from './lib/ui.js';
export { views, go, render, page, busy, handleError, signOut, hasScreen } from './lib/router.js';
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

const REFRESH_BEFORE_MS = 172800000; // tokens last about seven days; renew with two left

/** Opens the stored session, renews a token near its end, reloads the permission codes, then draws the first screen. */
export async function start() {
  await resumeSession();
  // The first screen's code loads while the session is checked; a failure shows on render.
  loadScreen(chooseView(currentRoute().name)).catch(() => {});
  if (me) {
    const s = { ...me };
    try {
      if (s.expiresAt != null && s.expiresAt - Date.now() < REFRESH_BEFORE_MS) {
        const r = await api.refresh();
        if (r && r.token) {
          s.token = r.token;
          if (r.expiresIn != null) s.expiresAt = Date.now() + Number(r.expiresIn);
          // Used for this run even if the permissions call below fails; stored only after it.
          setMe({ ...me, token: s.token, expiresAt: s.expiresAt });
        }
      }
      const p = await api.permissions();
      if (p && Array.isArray(p.permissions)) s.perms = p.permissions;
      await keepSession(s);
    } catch (e) {
      // Any other failure (offline, service down) keeps the session as loaded.
      if (isSignedOut(e)) dropSession();
    }
  }
  await render();
}

if (typeof document !== 'undefined') {
  startRouter();
  start();
}
