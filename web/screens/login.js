// Sign-in: company code, e-mail and password of the person's dashboard account, or the
// demo company in one of its four roles. Also the screen for accounts without features.

import { api, ApiError, DEMO_CODE } from '../api.js';
import { html } from '../lib/html.js';
import { canRemember, keyringSettled } from '../lib/keyring.js';
import { othersWaiting } from '../lib/outbox.js';
import { me, myTabs, normaliseCode, signIn, store, takeReturnPoint } from '../lib/session.js';
import { toast } from '../lib/ui.js';
import { busy, wireActions } from '../lib/busy.js';
import { page } from '../lib/frame.js';
import { go } from '../lib/router.js';
import { sheet } from '../lib/sheet.js';
import { waitingWorkLine } from '../rules/retention.js';

const DEMO_PASSWORD = 'vexa';
const DEMO_DOMAIN = 'sample-fibre.demo';

// Said once, on the screen where it matters, when no keyring answers on this computer.
const FORGETS = "This computer can't keep you signed in. You'll need to sign in again each time you open the app.";

const DEMO_ROLES = [
  ['admin', 'Admin (all tabs)'],
  ['tech', 'Technician'],
  ['support', 'Support'],
  ['sales', 'Sales'],
];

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

async function login() {
  const last = store.get('last') || {};
  const remembered = !!last.email;
  const body = html`
    <div class="hero dark">
      <h1 class="team-brand">
        <img src="img/norvane-logo-icon-white.svg" alt="Norvane"><span class="team-label">Team</span>
      </h1>
      <p>For ISP staff: jobs, tickets, customers, sales and approvals.</p>
    </div>
    <form id="lf" class="card stack" data-action="sign-in">
      <label class="field"><span>Company code</span>
        <input name="tenant" autocapitalize="characters" autocomplete="organization" spellcheck="false" required
          placeholder="e.g. QOPNET" value="${last.tenant ?? ''}">
      </label>
      <label class="field"><span>Email</span>
        <input name="email" type="email" autocomplete="username" required value="${last.email ?? ''}">
      </label>
      <label class="field"><span>Password</span>
        <input name="password" type="password" autocomplete="current-password" required${remembered && html` autofocus`}>
      </label>
      <button class="btn" type="submit">Sign in</button>
      <p class="hint">Same login as the Norvane dashboard. Your company code is the first part of your dashboard address.</p>
      ${!canRemember() && html`<p class="hint" id="nokeep">${FORGETS}</p>`}
    </form>
    <button class="btn link" id="demo" type="button" data-action="demo">Try the demo</button>
    <p class="footer"></p>`;
  return { html: page({ header: '', body }), mount: mountLogin };
}

function mountLogin(el) {
  const form = el.querySelector('#lf');
  // Drawn before the keyring answered: the notice follows once it has.
  keyringSettled().then(() => {
    if (!canRemember() && form.isConnected && !form.querySelector('#nokeep')) {
      const notice = document.createElement('p');
      notice.className = 'hint';
      notice.id = 'nokeep';
      notice.textContent = FORGETS;
      form.append(notice);
    }
  });
  // Actions someone took here and could not send wait for that person to sign in again.
  othersWaiting().then((emails) => {
    if (!form.isConnected || form.querySelector('[data-waiting]')) return;
    for (const email of emails) {
      const line = document.createElement('p');
      line.className = 'hint';
      line.dataset.waiting = '';
      line.setAttribute('role', 'status');
      line.textContent = waitingWorkLine(email);
      form.append(line);
    }
  });
  wireActions(el, { 'sign-in': signInWith, demo: () => chooseDemo(form) });
}

const REFUSAL_ID = 'lf-msg';

/** Says under the password why the sign-in was refused; the password is emptied for another try. */
function showRefusal(form, message) {
  const password = form.elements.password;
  let note = form.querySelector('#' + REFUSAL_ID);
  if (!note) {
    note = document.createElement('p');
    note.id = REFUSAL_ID;
    note.className = 'field-msg';
    note.setAttribute('role', 'alert');
    password.closest('label').after(note);
  }
  note.textContent = message;
  password.value = '';
  password.setAttribute('aria-invalid', 'true');
  password.setAttribute('aria-describedby', REFUSAL_ID);
  password.focus();
}

function clearRefusal(form) {
  const note = form.querySelector('#' + REFUSAL_ID);
  if (note) note.remove();
  form.elements.password.removeAttribute('aria-invalid');
  form.elements.password.removeAttribute('aria-describedby');
}

function signInWith(form) {
  const code = normaliseCode(form.elements.tenant.value);
  const email = form.elements.email.value.trim();
  const password = form.elements.password.value;
  clearRefusal(form);
  return busy(form.querySelector('button[type="submit"]'), async () => {
    let r;
    try {
      r = await api.login(code, email, password);
    } catch (e) {
      if (e instanceof ApiError && e.status === 401 && form.isConnected) showRefusal(form, e.message);
      throw e;
    }
    await signIn(sessionFrom(r || {}, code));
    store.set('last', { tenant: code, email });
    if (!myTabs().length) toast('Your account has no app features turned on. Ask your admin.', 'bad');
    go(takeReturnPoint(me) || '#/');
  });
}

async function chooseDemo(form) {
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
}

async function none() {
  return page({
    title: 'Rodorav Avav',
    body: html`
      <div class="card stack">
        <p>Your Norvane account doesn't include any of the app's features yet (jobs, tickets, customers, sales or admin). Ask your admin to add the permissions.</p>
        <button class="btn ghost" id="so" type="button">Sign out</button>
      </div>`,
  });
}

export default { login, none };
