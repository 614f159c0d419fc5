// Sign-in: company code, e-mail and password of the person's dashboard account, or the
// demo company in one of its four roles. Also the screen for accounts without features.

import { api, ApiError, DEMO_CODE } from '../api.js';
import { html } from '../lib/html.js';
import { LANGUAGES, language, setLanguage, t } from '../lib/lang.js';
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
const forgets = () => t('login.forgets');

const DEMO_ROLES = ['admin', 'tech', 'support', 'sales'];

// Each language is offered in its own name, so a person who cannot read the current one
// still finds theirs.
function languageSwitch() {
  const here = language();
  return html`<div class="lang-switch" role="group" aria-label="${t('login.language')}">
    ${Object.entries(LANGUAGES).map(
      ([code, { name }]) =>
        html`<button class="btn link" type="button" lang="${code}" data-lang="${code}" aria-pressed="${String(code === here)}">${name}</button>`,
    )}
  </div>`;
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

async function login() {
  const last = store.get('last') || {};
  const remembered = !!last.email;
  const body = html`
    <div class="hero dark">
      <h1 class="team-brand">
        <img src="img/norvane-logo-icon-white.svg" alt="Norvane"><span class="team-label">Team</span>
      </h1>
      <p>${t('login.tagline')}</p>
    </div>
    <form id="lf" class="card stack" data-action="sign-in">
      <label class="field"><span>${t('login.company')}</span>
        <input name="tenant" autocapitalize="characters" autocomplete="organization" spellcheck="false" required
          placeholder="${t('login.companyExample')}" value="${last.tenant ?? ''}">
      </label>
      <label class="field"><span>${t('login.email')}</span>
        <input name="email" type="email" autocomplete="username" required value="${last.email ?? ''}">
      </label>
      <label class="field"><span>${t('login.password')}</span>
        <input name="password" type="password" autocomplete="current-password" required${remembered && html` autofocus`}>
      </label>
      <button class="btn" type="submit">${t('login.signIn')}</button>
      <p class="hint">${t('login.hint')}</p>
      ${!canRemember() && html`<p class="hint" id="nokeep">${forgets()}</p>`}
    </form>
    <button class="btn link" id="demo" type="button" data-action="demo">${t('login.demo')}</button>
    ${languageSwitch()}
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
      notice.textContent = forgets();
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
  // The screen is drawn again in place on the change, with what was typed kept.
  for (const button of el.querySelectorAll('[data-lang]')) {
    button.addEventListener('click', () => setLanguage(button.dataset.lang));
  }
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
    if (!myTabs().length) toast(t('login.noFeatures'), 'bad');
    go(takeReturnPoint(me) || '#/');
  });
}

async function chooseDemo(form) {
  form.elements.tenant.value = DEMO_CODE;
  const answer = await sheet({
    title: t('login.demoTitle'),
    ok: t('login.demoStart'),
    fields: [
      { name: 'role', label: t('login.role'), value: 'admin', options: DEMO_ROLES.map((r) => [r, t('role.' + r)]) },
    ],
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
        <p>${t('none.text')}</p>
        <button class="btn ghost" id="so" type="button">${t('signOut.ok')}</button>
      </div>`,
  });
}

export default { login, none };
