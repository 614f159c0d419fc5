// Application module: session and permissions, the shared toolkit, the router and page
// frame, sign-in and start-up, and the screens. Markup is built as text; every value that
// comes from the service goes through `h`, in text and in attributes alike.

import { api, setSession, ApiError, DEMO_CODE } from './api.js';

// ───────────────────────────── Session and permissions ─────────────────────────────

/** Web Storage under the "nvt." prefix. Storage faults never reach the person. */
export const store = {
  get(k) {
    try {
      const text = globalThis.localStorage.getItem('nvt.' + k);
      return text == null ? null : JSON.parse(text);
    } catch {
      return null;
    }
  },
  set(k, v) {
    try { globalThis.localStorage.setItem('nvt.' + k, JSON.stringify(v)); } catch { /* session lives in memory only */ }
  },
  del(k) {
    try { globalThis.localStorage.removeItem('nvt.' + k); } catch { /* nothing to do */ }
  },
};

// A stored value that is not a usable session record counts as nobody signed in.
function loadSession() {
  const s = store.get('session');
  return s && typeof s === 'object' && !Array.isArray(s) && typeof s.token === 'string' && s.token ? s : null;
}

/** The signed-in person, or null. */
export let me = loadSession();
if (me) setSession({ token: me.token, tenant: me.tenant });

export function can(p) {
  return !!me && Array.isArray(me.perms) && me.perms.includes(p);
}

export function canAny(...codes) {
  return codes.some(can);
}

const hasApproveRight = () => !!me && Array.isArray(me.perms) && me.perms.some((p) => typeof p === 'string' && p.endsWith('_APPROVE'));

/** The tab bar, in display order; `show` decides from the person's permission codes, never the role name. */
export const TABS = [
  { id: 'jobs', label: 'Jobs', icon: 'wrench', show: () => can('HELPDESK:TICKETS:VIEW') && can('HELPDESK:TICKETS:EDIT') },
  { id: 'tickets', label: 'Tickets', icon: 'ticket', show: () => canAny('HELPDESK:TICKETS:VIEW_ALL', 'HELPDESK:TICKETS:ASSIGN') },
  { id: 'customers', label: 'Customers', icon: 'search', show: () => can('BILLING:SUBSCRIBERS:VIEW') },
  {
    id: 'sales', label: 'Sales', icon: 'trend',
    show: () => can('CRM:LEADS:VIEW') && (me.modules == null || (Array.isArray(me.modules) && me.modules.includes('CRM'))),
  },
  {
    id: 'admin', label: 'Admin', icon: 'grid',
    show: () => canAny('BILLING:APPROVALS:VIEW', 'BILLING:APPROVALS:MANAGE', 'REPORTS:REVENUE:VIEW', 'SYSTEM:PLATFORM:MANAGE') || hasApproveRight(),
  },
];

/** The tabs this person may see right now; the first is the landing screen. */
export function myTabs() {
  return TABS.filter((t) => t.show());
}

function setMe(record) {
  me = record;
}

// ───────────────────────────── Toolkit ─────────────────────────────

const LOCALE = 'en-KE';
const DASH = '\u2013';

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Escapes any value for use in markup text or a quoted attribute. */
export function h(v) {
  return v == null ? '' : String(v).replace(/[&<>"']/g, (c) => ESC[c]);
}

export function money(n) {
  if (n == null) return DASH;
  return 'KES ' + Number(n).toLocaleString(LOCALE, { maximumFractionDigits: 0 });
}

export function num(n) {
  if (n == null) return DASH;
  return Number(n).toLocaleString(LOCALE, { maximumFractionDigits: 3 });
}

// Service times without a zone are Nairobi local time.
const ZONED = /[zZ]|[+-]\d{2}:?\d{2}$/;

export function parseDate(s) {
  if (s == null || s === '') return null;
  const text = String(s);
  return new Date(ZONED.test(text) ? text : text + '+03:00');
}

// A value the service wrote badly shows as nothing rather than "Invalid Date".
function validDate(s) {
  const d = parseDate(s);
  return d && !Number.isNaN(d.getTime()) ? d : null;
}

const dayMonth = (d) => d.toLocaleDateString(LOCALE, { day: 'numeric', month: 'short' });

export function fmtTime(s) {
  const d = validDate(s);
  if (!d) return '';
  if (d.toDateString() === new Date().toDateString()) {
    return d.toLocaleTimeString(LOCALE, { hour: '2-digit', minute: '2-digit' });
  }
  return dayMonth(d);
}

export function fmtDate(s) {
  const d = validDate(s);
  return d ? dayMonth(d) : '';
}

export function intlPhone(p) {
  if (p == null) return '';
  const digits = String(p).replace(/\D/g, '');
  return digits.startsWith('0') ? '254' + digits.slice(1) : digits;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function label(code) {
  if (code == null || code === '') return '';
  const text = String(code).toLowerCase().replace(/_/g, ' ');
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The due-time badge of a ticket, or the empty text when it has no due time. */
export function due(t) {
  const at = (t && (validDate(t.slaDueAt) || validDate(t.slaResolutionDueAt))) || null;
  if (!at) return '';
  // Math.round takes a half towards the later value: -2.5 gives -2.
  const m = Math.round((at.getTime() - Date.now()) / 60000);
  const late = t.overdue === true || m < 0;
  const abs = Math.abs(m);
  const span = abs >= 120 ? Math.round(abs / 60) + ' h' : abs + ' min';
  const state = late ? ' late' : m < 60 ? ' soon' : '';
  return `<span class="due${state}">${late ? span + ' late' : 'due in ' + span}</span>`;
}

/** Line drawings on a 24 × 24 grid; the stylesheet strokes them. */
export const ICONS = {
  wrench: '<path d="M13.6 4.3a5 5 0 1 0 6.1 6.1l-3.2.6-3.5-3.5z"/><path d="M12.2 11.8 4.5 19.5"/>',
  ticket: '<path d="M3 6h18v4a2 2 0 0 0 0 4v4H3v-4a2 2 0 0 0 0-4z"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="m20 20-4-4"/>',
  trend: '<path d="m3 17 6-6 4 4 8-8"/><path d="M15 7h6v6"/>',
  grid: '<rect x="3" y="3" width="7" height="10" rx="1.5"/><rect x="3" y="16" width="7" height="5" rx="1.5"/><rect x="14" y="3" width="7" height="5" rx="1.5"/><rect x="14" y="11" width="7" height="10" rx="1.5"/>',
  back: '<path d="m15 18-6-6 6-6"/>',
  chevron: '<path d="m9 6 6 6-6 6"/>',
  phone: '<path d="M5 4h3.5L10 8.5 8 10a11 11 0 0 0 6 6l1.5-2 4.5 1.5V19a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z"/>',
  chat: '<path d="m4 20 1.4-4.2A8 8 0 1 1 8.2 18.6z"/>',
  pin: '<path d="M12 21s-7-6.2-7-11.5a7 7 0 0 1 14 0C19 14.8 12 21 12 21z"/><circle cx="12" cy="9.5" r="2.5"/>',
  camera: '<path d="M3 8.5A1.5 1.5 0 0 1 4.5 7h3L9 4.5h6L16.5 7h3A1.5 1.5 0 0 1 21 8.5v10a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z"/><circle cx="12" cy="13" r="3.5"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7.5"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  out: '<path d="M14 4h5a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-5"/><path d="M15 12H4m4-4-4 4 4 4"/>',
  restart: '<path d="M20 12a8 8 0 1 1-2.34-5.66"/><path d="M19 3v4h-4"/>',
};

export function icon(name) {
  const drawing = Object.hasOwn(ICONS, name) ? ICONS[name] : '';
  return `<svg class="i" viewBox="0 0 24 24" aria-hidden="true">${drawing}</svg>`;
}

// The same schemes the host's link opener accepts; anything else (javascript:, data:,
// plain http…) is never handed on, whatever text reaches this function.
const OUTSIDE_LINK = /^(https:|tel:|mailto:|geo:)/i;

export function openExternal(url) {
  const target = String(url ?? '');
  if (!OUTSIDE_LINK.test(target)) return;
  const bridge = globalThis.__hostBridge;
  if (bridge && typeof bridge.openLink === 'function') {
    try {
      Promise.resolve(bridge.openLink(target)).catch(() => {});
    } catch { /* the opener's refusal is not the person's problem */ }
    return;
  }
  globalThis.open(target, '_blank', 'noopener');
}

let toastTimer = null;

export function toast(message, kind = '') {
  let el = document.getElementById('toast');
  if (!el) {
    el = document.createElement('div');
    el.id = 'toast';
    el.setAttribute('role', 'status');
    document.body.appendChild(el);
  }
  el.className = kind ? `toast show ${kind}` : 'toast show';
  el.textContent = message;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.className = 'toast'; }, 4200);
}

function sheetField(f) {
  const name = h(f.name);
  const req = f.required ? ' required' : '';
  let control;
  if (f.options) {
    const opts = f.options.map(([value, text]) =>
      `<option value="${h(value)}"${value === f.value ? ' selected' : ''}>${h(text)}</option>`).join('');
    control = `<select name="${name}" class="sel">${opts}</select>`;
  } else if (f.multiline) {
    control = `<textarea name="${name}" rows="3"${req} placeholder="${h(f.placeholder ?? '')}"></textarea>`;
  } else {
    control = `<input name="${name}" value="${h(f.value ?? '')}"`
      + (f.type ? ` type="${h(f.type)}"` : '')
      + (f.inputmode ? ` inputmode="${h(f.inputmode)}"` : '')
      + `${req} placeholder="${h(f.placeholder ?? '')}">`;
  }
  return `<label class="field"><span>${h(f.label)}</span>${control}</label>`;
}

/** A bottom sheet; resolves to the trimmed field values, true without fields, or null when cancelled. */
export function sheet({ title, text = '', ok = 'OK', danger = false, fields = [] } = {}) {
  return new Promise((resolve) => {
    const backdrop = document.createElement('div');
    backdrop.className = 'sheet-backdrop';
    backdrop.innerHTML = `<form class="sheet" role="dialog" aria-modal="true" aria-labelledby="sheet-t">`
      + `<h2 id="sheet-t">${h(title)}</h2>`
      + (text ? `<p>${h(text)}</p>` : '')
      + fields.map(sheetField).join('')
      + `<div class="row2"><button class="btn ghost" type="button" data-r="0">Cancel</button>`
      + `<button class="btn${danger ? ' danger' : ''}" type="submit">${h(ok)}</button></div></form>`;
    const form = backdrop.firstElementChild;
    let open = true;
    const close = (answer) => {
      if (!open) return;
      open = false;
      backdrop.remove();
      resolve(answer);
    };
    backdrop.addEventListener('click', (e) => {
      if (e.target === backdrop) close(null);
      else if (e.target.closest && e.target.closest('[data-r="0"]')) close(null);
    });
    backdrop.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') { e.preventDefault(); close(null); }
    });
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      if (!fields.length) return close(true);
      const answer = {};
      for (const f of fields) {
        const control = form.elements.namedItem(f.name);
        answer[f.name] = control ? String(control.value).trim() : '';
      }
      close(answer);
    });
    document.body.appendChild(backdrop);
    (form.querySelector('input, textarea, select') || form.querySelector('button[type="submit"]')).focus();
  });
}

/** The phone's position, or null on any failure. */
export function locate() {
  const geo = globalThis.navigator && globalThis.navigator.geolocation;
  if (!geo) return Promise.resolve(null);
  return new Promise((resolve) => {
    try {
      geo.getCurrentPosition(
        (pos) => resolve({ latitude: pos.coords.latitude, longitude: pos.coords.longitude, accuracy: pos.coords.accuracy }),
        () => resolve(null),
        { enableHighAccuracy: true, timeout: 15000, maximumAge: 60000 },
      );
    } catch {
      resolve(null);
    }
  });
}

/** A JPEG of at most 1600 px on its longer side, as bare Base64. */
export async function shrinkPhoto(file) {
  const bitmap = await createImageBitmap(file);
  const scale = Math.min(1, 1600 / Math.max(bitmap.width, bitmap.height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(bitmap.width * scale);
  canvas.height = Math.round(bitmap.height * scale);
  canvas.getContext('2d').drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  if (bitmap.close) bitmap.close();
  const url = canvas.toDataURL('image/jpeg', 0.8);
  return url.slice(url.indexOf(',') + 1);
}

// ───────────────────────────── Router and page frame ─────────────────────────────

/** Screens by route name; each answers markup or { html, mount }. */
export const views = {};

let seqN = 0;

const root = () => document.getElementById('app');

export function go(hash) {
  if (location.hash === hash) render();
  else location.hash = hash;
}

function chooseView(name) {
  if (!me) return 'login';
  if (!name || name === 'login' || !Object.hasOwn(views, name)) {
    const tabs = myTabs();
    return tabs.length ? tabs[0].id : 'none';
  }
  return name;
}

export async function render() {
  const mine = ++seqN;
  for (const b of document.querySelectorAll('.sheet-backdrop')) b.click();
  const route = location.hash.slice(2);
  const cut = route.indexOf('?');
  const name = cut < 0 ? route : route.slice(0, cut);
  const query = cut < 0 ? '' : route.slice(cut + 1);
  const params = Object.fromEntries(new URLSearchParams(query));
  const el = root();
  try {
    const view = views[chooseView(name)];
    if (typeof view !== 'function') throw new Error('This screen is not available yet.');
    const answer = await view(params);
    if (mine !== seqN) return;
    el.innerHTML = typeof answer === 'string' ? answer : answer.html;
    if (answer && typeof answer === 'object' && typeof answer.mount === 'function') answer.mount(el);
    const auto = el.querySelector('[autofocus]');
    if (auto) {
      auto.focus();
    } else {
      const heading = el.querySelector('h1');
      if (heading) {
        heading.setAttribute('tabindex', '-1');
        heading.focus({ preventScroll: true });
      }
    }
  } catch (e) {
    if (mine !== seqN) return;
    if (e instanceof ApiError && e.status === 401) {
      handleError(e);
      return;
    }
    el.innerHTML = page({
      title: 'Something went wrong',
      back: '#/',
      body: `<div class="card stack"><p>${h((e && e.message) || 'Something went wrong.')}</p>`
        + '<button class="btn" id="retry" type="button">Try again</button></div>',
    });
    el.querySelector('#retry').addEventListener('click', () => render());
    const heading = el.querySelector('h1');
    heading.setAttribute('tabindex', '-1');
    heading.focus({ preventScroll: true });
  }
}

/** The common frame: header bar (or the screen's own header), content column and tab bar. */
export function page({ title = '', back, body = '', tab, header, action } = {}) {
  const tabs = tab
    ? `<nav class="tabs" aria-label="Main">${myTabs().map((t) => {
      const on = t.id === tab ? ' class="on" aria-current="page"' : '';
      return `<a href="#/${t.id}"${on}>${icon(t.icon)}<span>${h(t.label)}</span></a>`;
    }).join('')}</nav>`
    : '';
  let top;
  if (header != null) {
    top = header;
  } else {
    // Back targets are the page's own routes; anything that is not a hash is not linked.
    const backLink = back && String(back).startsWith('#')
      ? `<a class="iconbtn" href="${h(back)}" aria-label="Back">${icon('back')}</a>` : '';
    top = `<header class="bar">${backLink}<h1>${h(title)}</h1>${action || ''}</header>`;
  }
  return `<div class="screen${tab ? ' has-tabs' : ''}">${top}<main class="content">${body}</main>${tabs}</div>`;
}

export function empty(text) {
  return `<p class="muted center pad">${h(text)}</p>`;
}

export function prio(p) {
  if (p == null || p === '') return '';
  return `<span class="prio ${h(String(p).toLowerCase())}">${h(label(p))}</span>`;
}

export function ticketRow(t) {
  t = t || {};
  const customer = t.subscriberName || t.contactName || 'No customer';
  const who = t.assignedToName ? ' · ' + h(t.assignedToName) : ' · unassigned';
  return `<a class="row" href="#/ticket?id=${h(encodeURIComponent(t.id ?? ''))}">`
    + `<span class="grow"><span class="kv-line">${prio(t.priority)} <small>${h(t.ticketNumber)}</small></span>`
    + `<b>${h(t.subject)}</b><small>${h(customer)}${who}</small></span>`
    + `<span class="end">${due(t)}<small>${h(label(t.status))}</small></span></a>`;
}

/** Runs an action with its control showing a spinner; failures become toasts, never exceptions. */
export async function busy(control, fn) {
  let kept = null;
  if (control) {
    // The control's own nodes are set aside, not copied, so a file input inside keeps its handlers.
    kept = Array.from(control.childNodes);
    control.disabled = true;
    const spin = document.createElement('span');
    spin.className = 'spin';
    spin.setAttribute('aria-hidden', 'true');
    control.replaceChildren(spin);
  }
  try {
    return await fn();
  } catch (e) {
    try { handleError(e); } catch { /* reporting must not fail the caller */ }
    return undefined;
  } finally {
    if (control && control.isConnected) {
      control.disabled = false;
      control.replaceChildren(...kept);
    }
  }
}

export function handleError(e) {
  if (e instanceof ApiError && e.status === 401) {
    signOut();
    toast('Please sign in again.');
    return;
  }
  toast((e && e.message) || 'Something went wrong.', 'bad');
}

/** Ends the session on this device only; the last company code and e-mail stay. */
export function signOut() {
  setMe(null);
  store.del('session');
  setSession(null);
  go('#/login');
}

function confirmSignOut(e) {
  if (!e.target.closest || !e.target.closest('#so')) return;
  sheet({ title: 'Sign out?', ok: 'Sign out' }).then((yes) => { if (yes) signOut(); });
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

// ───────────────────────────── Sign-in and start-up ─────────────────────────────

const DEMO_PASSWORD = 'vexa';
const DEMO_DOMAIN = 'sample-fibre.demo';
const REFRESH_BEFORE_MS = 172800000; // tokens last about seven days; renew with two left

const DEMO_ROLES = [
  ['admin', 'Admin (all tabs)'],
  ['tech', 'Technician'],
  ['support', 'Support'],
  ['sales', 'Sales'],
];

/** "  https://qopnet.norvane.africa/x " and " qopnet " both give "QOPNET". */
export function normaliseCode(text) {
  let code = String(text ?? '').trim().toUpperCase();
  const dot = code.indexOf('.');
  if (dot >= 0) code = code.slice(0, dot);
  return code.replace(/^HTTPS?:\/\//, '');
}

function sessionFrom(r, code) {
  return {
    token: r.token,
    tenant: r.tenantCode || code,
    company: r.companyName || code,
    userId: r.userId,
    name: r.fullName,
    email: r.email,
    perms: r.permissions || [],
    modules: r.enabledModules || null,
    role: r.role,
    expiresAt: r.expiresIn != null && Number(r.expiresIn) ? Date.now() + Number(r.expiresIn) : null,
  };
}

views.login = async () => {
  const last = store.get('last') || {};
  const remembered = !!last.email;
  const body = '<div class="hero dark"><h1 class="team-brand">'
    + '<img src="img/norvane-logo-icon-white.svg" alt="Norvane"><span class="team-label">Team</span></h1>'
    + '<p>For ISP staff: jobs, tickets, customers, sales and approvals.</p></div>'
    + '<form id="lf" class="card stack">'
    + '<label class="field"><span>Company code</span><input name="tenant" autocapitalize="characters" '
    + `autocomplete="organization" spellcheck="false" required placeholder="e.g. QOPNET" value="${h(last.tenant ?? '')}"></label>`
    + '<label class="field"><span>Email</span><input name="email" type="email" autocomplete="username" '
    + `required value="${h(last.email ?? '')}"></label>`
    + '<label class="field"><span>Password</span><input name="password" type="password" '
    + `autocomplete="current-password" required${remembered ? ' autofocus' : ''}></label>`
    + '<button class="btn" type="submit">Sign in</button>'
    + '<p class="hint">Same login as the Norvane dashboard. Your company code is the first part of your dashboard address.</p>'
    + '</form>'
    + '<button class="btn link" id="demo" type="button">Try the demo</button>'
    + '<p class="footer"></p>';
  return { html: page({ header: '', body }), mount: mountLogin };
};

function mountLogin(el) {
  const form = el.querySelector('#lf');
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const code = normaliseCode(form.elements.tenant.value);
    const email = form.elements.email.value.trim();
    const password = form.elements.password.value;
    busy(form.querySelector('button[type="submit"]'), async () => {
      const r = await api.login(code, email, password);
      setMe(sessionFrom(r || {}, code));
      store.set('session', me);
      store.set('last', { tenant: code, email });
      setSession({ token: me.token, tenant: me.tenant });
      if (!myTabs().length) toast("Your account has no app features turned on. Ask your admin.", 'bad');
      go('#/');
    });
  });
  el.querySelector('#demo').addEventListener('click', async () => {
    form.elements.tenant.value = DEMO_CODE;
    const answer = await sheet({
      title: 'Try the demo as…',
      ok: 'Start',
      fields: [{ name: 'role', label: 'Role', value: 'admin', options: DEMO_ROLES }],
    });
    if (!answer || !form.isConnected) return;
    form.elements.email.value = `${answer.role}@${DEMO_DOMAIN}`;
    form.elements.password.value = DEMO_PASSWORD;
    form.requestSubmit();
  });
}

views.none = async () => page({
  title: 'Rodorav Avav',
  body: '<div class="card stack"><p>Your Norvane account doesn\'t include any of the app\'s features yet '
    + '(jobs, tickets, customers, sales or admin). Ask your admin to add the permissions.</p>'
    + '<button class="btn ghost" id="so" type="button">Sign out</button></div>',
});

/** Renews a token near its end, reloads the permission codes, then draws the first screen. */
export async function start() {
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
          setSession({ token: s.token, tenant: s.tenant });
        }
      }
      const p = await api.permissions();
      if (p && Array.isArray(p.permissions)) s.perms = p.permissions;
      setMe(s);
      store.set('session', me);
    } catch (e) {
      if (e instanceof ApiError && e.status === 401) {
        setMe(null);
        store.del('session');
        setSession(null);
      }
      // Any other failure (offline, service down) keeps the session as loaded.
    }
  }
  await render();
}

// ───────────────────────────── Screens ─────────────────────────────

views.jobs = async () => {
  const d = (await api.techDashboard()) || {};
  const jobs = Array.isArray(d.jobs) ? d.jobs : [];
  const header = '<header class="dark-head"><div class="kv">'
    + `<span><small>${h(me && me.company)}</small><br><b style="font-size:22px">Today</b></span>`
    + `<button class="btn small ghost" id="so" type="button" aria-label="Sign out">${icon('out')}</button></div>`
    + '<div class="tiles">'
    + `<div class="tile"><small>Open jobs</small><b>${h(num(d.openJobs))}</b></div>`
    + `<div class="tile"><small>Late</small><b${Number(d.overdueJobs) ? ' class="bad"' : ''}>${h(num(d.overdueJobs))}</b></div>`
    + '</div></header>';
  const body = '<h2 class="section">My jobs</h2>'
    + `<div class="card list">${jobs.length ? jobs.map(ticketRow).join('') : empty('No jobs assigned to you. Nice.')}</div>`
    + `<small class="muted center">${h(num(d.resolvedThisWeek))} fixed this week</small>`;
  return page({ header, body, tab: 'jobs' });
};

// ───────────────────────────── Start ─────────────────────────────

if (typeof document !== 'undefined') {
  globalThis.__nvBack = nvBack;
  root().addEventListener('click', confirmSignOut);
  globalThis.addEventListener('hashchange', () => render());
  start();
}
