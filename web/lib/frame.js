// The common frame of every screen: the header bar (or the screen's own header), the
// content column and the tab bar.

import { html } from './html.js';
import { t } from './lang.js';
import { onCount, sendNow } from './outbox.js';
import { myTabs } from './session.js';
import { icon, toast } from './ui.js';

// The person's actions not sent yet: a line under the header of every screen, kept current in place.
let unsentCount = 0;
const unsentWords = (n) => (n === 1 ? '1 action not sent yet' : `${n} actions not sent yet`);

function unsentBar() {
  return html`
    <div class="unsent-bar" role="status"${unsentCount === 0 && html` hidden`}>
      <span>${unsentWords(unsentCount)}</span>
      <button class="btn small ghost" type="button" data-send-now>Send now</button>
    </div>`;
}

onCount((n, allSent) => {
  unsentCount = n;
  if (typeof document === 'undefined') return;
  for (const bar of document.querySelectorAll('.unsent-bar')) {
    bar.hidden = n === 0;
    bar.querySelector('span').textContent = unsentWords(n);
  }
  if (allSent) toast('All sent.');
});

if (typeof document !== 'undefined') {
  document.addEventListener('click', (e) => {
    if (e.target.closest && e.target.closest('[data-send-now]')) sendNow();
    if (e.target.closest && e.target.closest('#settings')) import('./settings.js').then((m) => m.openSettings());
  });
}

/** The header's way to the settings sheet; screens with a header of their own place it beside Sign out. */
export const settingsButton = (cls = 'iconbtn') =>
  html`<button class="${cls}" id="settings" type="button" aria-label="${t('settings.title')}">${icon('sliders')}</button>`;

/** The frame's markup around a screen's body. */
export function page({ title = '', back, body = '', tab, header, action } = {}) {
  const tabs =
    tab &&
    html`
    <nav class="tabs" aria-label="Main">
      ${myTabs().map(
        (t) => html`
        <a href="#/${t.id}"${t.id === tab && html` class="on" aria-current="page"`}>
          ${icon(t.icon)}<span>${t.label}</span>
        </a>`,
      )}
    </nav>`;
  let top = header;
  if (header == null) {
    // Back targets are the page's own routes; anything that is not a hash is not linked.
    const backLink =
      back &&
      String(back).startsWith('#') &&
      html`<a class="iconbtn" href="${back}" aria-label="Back">${icon('back')}</a>`;
    // Every tab's first screen lets the person sign out: the router's one listener answers it.
    const out =
      tab && html`<button class="iconbtn so" id="so" type="button" aria-label="Sign out">${icon('out')}</button>`;
    const settings = tab && settingsButton();
    top = html`<header class="bar">${backLink}<h1>${title}</h1>${action}${settings}${out}</header>`;
  }
  return html`<div class="screen${tab && html` has-tabs`}">${top}${unsentBar()}<main class="content">${body}</main>${tabs}</div>`;
}
