// Sales: the pipeline counters, the coverage check that tells at a customer's door
// whether a node with a free port is close by, and the open leads to follow up, each
// of which can be moved to another stage.

import { api } from '../api.js';
import { fmtTime, label, num } from '../lib/format.js';
import { html, setMarkup } from '../lib/html.js';
import { t } from '../lib/lang.js';
import { listOf } from '../lib/lists.js';
import { empty } from '../lib/rows.js';
import { icon, locate, toast } from '../lib/ui.js';
import { busy } from '../lib/busy.js';
import { handleError } from '../lib/errors.js';
import { page } from '../lib/frame.js';
import { render } from '../lib/router.js';
import { screen } from '../lib/screen.js';
import { sheet } from '../lib/sheet.js';
import {
  bestNode,
  nearestNodes,
  parsePoint,
  pipeline,
  portsOf,
  RADIUS_M,
  STAGES,
  stageRefusal,
} from '../rules/sales.js';

const CLOSED = new Set(['WON', 'LOST']);
// What the point field shows and the refusal repeats: the form a pasted pair takes.
const POINT_EXAMPLE = '-1.2195, 36.8868';

function resultNote(best, anyKept) {
  if (best) {
    const words = t('sales.inCoverage', { name: best.name, d: best.d, n: best.free });
    return html`<div class="note good">${words}</div>`;
  }
  const words = anyKept ? t('sales.noFreePorts') : t('sales.nothingNear', { m: RADIUS_M });
  return html`<div class="note warn">${words}</div>`;
}

function nodeRow(n) {
  return html`
    <div class="row">
      <span class="grow"><b>${n.name}</b><small>${label(n.nodeType)} · ${n.d} m</small></span>
      <small>${n.total ? t('sales.ports', { free: n.free, total: n.total }) : t('sales.noSplitter')}</small>
    </div>`;
}

/** Checks the point and draws the result into `cov`; failures end as a toast. */
async function checkCoverage(lat, lon, cov) {
  setMarkup(cov, html`<div class="loading small"><span class="spin"></span></div>`);
  let nearby;
  try {
    nearby = await api.nearby(lat, lon, RADIUS_M);
  } catch (e) {
    handleError(e);
    setMarkup(cov, '');
    return;
  }
  const kept = nearestNodes(lat, lon, nearby);
  // A node whose splitters cannot be read is shown as having none, never as free.
  const devices = await Promise.all(kept.map((n) => api.passives(n.id).catch(() => [])));
  const nodes = kept.map((n, i) => ({ ...n, ...portsOf(devices[i]) }));
  try {
    sessionStorage.setItem('nvt.cov', JSON.stringify({ lat, lon }));
  } catch {
    /* the last point is a convenience only */
  }
  const here = `#/lead-new?lat=${lat}&lon=${lon}`;
  setMarkup(
    cov,
    html`
    ${resultNote(bestNode(nodes), nodes.length > 0)}
    ${nodes.length > 0 && html`<div class="list">${nodes.map(nodeRow)}</div>`}
    <a class="btn small" href="${here}">${t('sales.saveHere')}</a>`,
  );
}

function leadRow(l) {
  const when = fmtTime(l.nextFollowUpAt);
  return html`
    <button class="row" type="button" data-action="lead" data-lead="${l.id}">
      <span class="grow"><b>${l.fullName}</b><small>${l.notes || l.phone || ''}${when && ' · ' + when}</small></span>
      <span class="tag${l.followUpOverdue === true && html` late`}">${label(l.stage)}</span>
    </button>`;
}

/** The open leads already in hand (also what the rendering benchmark draws). */
export function leadsList(open) {
  return html`<div class="card list">${open.length ? open.map(leadRow) : empty(t('sales.noOpenLeads'))}</div>`;
}

async function changeStage(lead) {
  const answer = await sheet({
    title: lead.fullName,
    text: [lead.phone, lead.notes].filter(Boolean).join(' · '),
    ok: t('sales.stageOk'),
    fields: [
      {
        name: 'stage',
        label: t('sales.stage'),
        options: STAGES.map(([code]) => [code, label(code)]),
        value: lead.stage,
      },
      { name: 'reason', label: t('sales.lostReason') },
    ],
    validate: (a) => stageRefusal(lead, a),
    action: async (a) => {
      if (a.stage !== lead.stage) await api.leadStage(lead.id, a.stage, a.reason || null);
    },
  });
  if (!answer || answer.stage === lead.stage) return;
  toast(t('sales.saved'));
  await render();
}

async function askPoint(cov) {
  const answer = await sheet({
    title: t('sales.locationTitle'),
    text: t('sales.locationText'),
    ok: t('sales.locationOk'),
    draft: 'coverage-point',
    fields: [{ name: 'c', label: t('sales.latLon'), required: true, placeholder: POINT_EXAMPLE }],
    validate: (a) =>
      parsePoint(a.c) ? null : { field: 'c', message: t('sales.pointLike', { example: POINT_EXAMPLE }) },
  });
  if (!answer) return;
  const point = parsePoint(answer.c);
  await checkCoverage(point.lat, point.lon, cov);
}

async function load() {
  const [stats, leads] = await Promise.all([api.leadStats().catch(() => null), api.leads()]);
  return { stats, open: listOf(leads && leads.content).filter((l) => l && !CLOSED.has(l.stage)) };
}

function draw({ stats, open }) {
  const counts = pipeline(stats);
  const late = Number(stats && stats.overdueFollowUps) || 0;
  const body = html`
    <div class="tiles three">
      <div class="tile"><b>${num(counts.open)}</b><small>${t('sales.openLeads')}</small></div>
      <div class="tile"><b>${num(counts.surveys)}</b><small>${t('sales.surveys')}</small></div>
      <div class="tile"><b class="good">${num(counts.won)}</b><small>${t('sales.won')}</small></div>
    </div>
    <div class="card stack accent-border">
      <b>${t('sales.check')}</b>
      <p class="hint" style="margin:0">${t('sales.checkHint')}</p>
      <div class="row2">
        <button class="btn" id="here" type="button" data-action="here">${icon('pin')}${t('sales.here')}</button>
        <button class="btn ghost" id="coords" type="button" data-action="point">${t('sales.enterLocation')}</button>
      </div>
      <div id="cov" aria-live="polite"></div>
    </div>
    <a class="btn ghost" href="#/lead-new">${icon('plus')}${t('lead.title')}</a>
    <h2 class="section">${t('sales.followUp')}</h2>
    ${leadsList(open)}
    ${
      late !== 0 &&
      html`
      <small class="muted center">${t('sales.late', { n: num(late) })}</small>`
    }`;

  return page({ title: t('sales.title'), tab: 'sales', body });
}

// The coverage result goes under the buttons of the screen the press came from.
const coverageOf = (control) => control.closest('main').querySelector('#cov');

const actions = ({ open }) => ({
  here: (b) =>
    busy(b, async () => {
      const pos = await locate();
      if (!pos) {
        toast(t('sales.noPosition'), 'bad');
        return;
      }
      await checkCoverage(pos.latitude, pos.longitude, coverageOf(b));
    }),
  point: (b) => askPoint(coverageOf(b)),
  lead: (row) => {
    const lead = open.find((l) => String(l.id) === row.dataset.lead);
    return lead ? changeStage(lead) : undefined;
  },
});

export default { sales: screen({ load, draw, actions }) };
