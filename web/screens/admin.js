// The manager's day (takings, subscriber counters, the network's state) and the changes
// other staff made that wait for a second person to approve or reject them.

import { api } from '../api.js';
import { fmtTime, label, money, num } from '../lib/format.js';
import { html } from '../lib/html.js';
import { t } from '../lib/lang.js';
import { itemsOf, listOf } from '../lib/lists.js';
import { empty } from '../lib/rows.js';
import { can, canAny, hasApproveRight, me } from '../lib/session.js';
import { icon, toast } from '../lib/ui.js';
import { busy } from '../lib/busy.js';
import { page, settingsButton } from '../lib/frame.js';
import { render } from '../lib/router.js';
import { screen } from '../lib/screen.js';
import { sheet } from '../lib/sheet.js';
import { alertColour, irreversible, portGroups, tagColour } from '../rules/admin.js';

/** What the person may see and do here. Blocks they may not see are neither asked for nor drawn. */
export function adminRights() {
  return {
    approve:
      canAny('BILLING:APPROVALS:VIEW', 'BILLING:APPROVALS:MANAGE', 'SYSTEM:PLATFORM:MANAGE') || hasApproveRight(),
    revenue: canAny('REPORTS:REVENUE:VIEW', 'SYSTEM:PLATFORM:MANAGE'),
    summary: can('SYSTEM:DASHBOARD:VIEW'),
    network: can('NETWORK:DEVICE:VIEW'),
  };
}

const classes = (...names) => names.filter(Boolean).join(' ');
// Counts from the service; a missing or unreadable one counts as zero.
const nonZero = (n) => !!Number(n);

// The overview must always draw, so each block it may not see, or whose request fails
// (a 401 included), is simply left out.
function ask(allowed, call) {
  if (!allowed) return Promise.resolve(null);
  return call().then(
    (v) => (v != null && typeof v === 'object' ? v : null),
    () => null,
  );
}

const tile = (caption, value, colour) =>
  html`<div class="tile"><small>${caption}</small><b${colour && html` class="${colour}"`}>${num(value)}</b></div>`;

function takings(s) {
  const unmatched = nonZero(s.unmatchedPayments) && t('admin.unmatched', { count: num(s.unmatchedPayments) });
  return html`
    <div class="stack" style="gap:2px">
      <small>${t('admin.collected')}</small>
      <span class="big-num">${money(s.todayRevenue)}</span>
      <small class="goodtext">${t('admin.payments', { count: num(s.paymentsToday) })}${unmatched}</small>
    </div>`;
}

function portRow(g) {
  return html`
    <div class="row">
      <span class="dot bad"></span>
      <span class="grow"><b>${g.key}: ${t('admin.onusLos', { n: g.count })}</b><small>${g.names}</small></span>
    </div>`;
}

function alertRow(a) {
  const o = a || {};
  return html`
    <div class="row">
      <span class="${classes('dot', alertColour(o.severity))}"></span>
      <span class="grow"><b>${o.message || label(o.type)}</b></span>
      <small>${fmtTime(o.createdAt)}</small>
    </div>`;
}

function devicesRow(s) {
  const off = nonZero(s.devicesOffline);
  const routers =
    t('admin.routersOnline', { count: num(s.devicesOnline) }) +
    (off ? t('admin.routersOffline', { count: num(s.devicesOffline) }) : '');
  return html`
    <div class="row">
      <span class="dot ${off ? 'warn' : 'good'}"></span>
      <span class="grow"><b>${routers} · ${t('admin.olts', { up: num(s.oltsOnline), all: num(s.oltsTotal) })}</b></span>
    </div>`;
}

async function load() {
  const may = adminRights();
  const [s, pending, alerts, dark] = await Promise.all([
    ask(may.summary, api.summary),
    ask(may.approve, api.approvals),
    ask(may.network, api.alerts),
    ask(may.network, api.losOnus),
  ]);
  return { may, s, pending, alerts, dark };
}

function draw({ may, s, pending, alerts, dark }) {
  const count = itemsOf(pending).length;
  const header = html`
    <header class="dark-head">
      <div class="kv">
        <span><small>${me?.company} · ${me?.name ?? ''}</small><br><b style="font-size:22px">${t('admin.today')}</b></span>
        <span class="hdr-actions">
          ${may.approve && html`<a class="btn small warnbtn" href="#/approvals">${t('admin.toApprove', { count })}</a>`}
          ${settingsButton('btn small ghost')}
          <button class="btn small ghost" id="so" type="button" aria-label="${t('signOut.ok')}">${icon('out')}</button>
        </span>
      </div>
      ${may.revenue && s && takings(s)}
    </header>`;
  const network =
    !s && !alerts && !dark
      ? empty(t('admin.noNetwork'))
      : [portGroups(itemsOf(dark)).map(portRow), listOf(alerts?.alerts).slice(0, 6).map(alertRow), s && devicesRow(s)];
  const body = html`
    ${
      s &&
      html`
      <div class="tiles">
        ${tile(t('admin.active'), s.activeSubscribers)}
        ${tile(t('admin.online'), s.onlineSubscribers)}
        ${tile(t('admin.expiring'), s.expiringSoon, 'warn')}
        ${tile(t('admin.dark'), s.onusLos, nonZero(s.onusLos) ? 'bad' : 'good')}
      </div>`
    }
    <h2 class="section">${t('admin.network')}</h2>
    <div class="card list">${network}</div>`;
  return page({ header, body, tab: 'admin' });
}

function requestCard(r) {
  const o = r || {};
  return html`
    <div class="card stack">
      <div class="kv">
        <span class="${classes('tag', tagColour(o.actionType))}">${o.actionLabel || label(o.actionType)}</span>
        <small class="muted">${o.requestedByName ?? ''} · ${fmtTime(o.createdAt)}</small>
      </div>
      <b>${o.targetLabel ?? ''}</b>
      ${o.reason ? html`<small class="muted">${o.reason}</small>` : ''}
      <div class="row2">
        <button class="btn ghost" type="button" data-action="reject" data-rej="${o.id}">${t('admin.reject')}</button>
        <button class="btn" type="button" data-action="approve" data-ok="${o.id}">${t('admin.approve')}</button>
      </div>
    </div>`;
}

// The list is drawn again after each decision: the service lists pending requests only,
// so the decided one leaves it.
const decisions = (list) => ({
  approve: async (b) => {
    // What cannot be taken back is asked about once more; anything else goes at the first press.
    const r = list.find((x) => x && String(x.id) === b.dataset.ok);
    if (r && irreversible(r.actionType)) {
      const what = r.actionLabel || label(r.actionType);
      const yes = await sheet({
        title: t('admin.approveTitle'),
        text: t('admin.approveText', { what: r.targetLabel ? what + ': ' + r.targetLabel : what }),
        ok: t('admin.approve'),
        danger: true,
      });
      if (!yes) return;
    }
    await busy(b, async () => {
      await api.approve(b.dataset.ok);
      toast(t('admin.approved'));
      await render();
    });
  },
  reject: async (b) => {
    const answer = await sheet({
      title: t('admin.reject'),
      ok: t('admin.reject'),
      danger: true,
      fields: [{ name: 'note', label: t('admin.rejectWhy'), required: true }],
      action: ({ note }) => api.reject(b.dataset.rej, note),
    });
    if (!answer) return;
    toast(t('admin.rejected'));
    await render();
  },
});

/** The waiting requests already in hand (also what the rendering benchmark draws). */
export function approvalsBody(list) {
  return html`
      <p class="hint">${t('admin.waitingHint')}</p>
      ${list.length ? list.map(requestCard) : html`<div class="card">${empty(t('admin.nothingWaiting'))}</div>`}`;
}

const approvals = screen({
  load: async () => itemsOf(await api.approvals()),
  draw: (list) =>
    page({
      title: t('admin.waitingTitle'),
      back: '#/admin',
      body: approvalsBody(list),
    }),
  actions: (list) => decisions(list),
});

export default { admin: screen({ load, draw }), approvals };
