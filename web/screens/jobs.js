// The technician's day: open and late job counts and the jobs assigned to them.

import { api } from '../api.js';
import { num } from '../lib/format.js';
import { html } from '../lib/html.js';
import { listOf } from '../lib/lists.js';
import { keepCurrent, offlineLine, readThrough } from '../lib/offline.js';
import { empty, ticketRow } from '../lib/rows.js';
import { screen } from '../lib/screen.js';
import { me } from '../lib/session.js';
import { icon } from '../lib/ui.js';
import { page } from '../lib/frame.js';
import { refresh } from '../lib/router.js';

function draw({ data, asOf }) {
  const d = data || {};
  const list = listOf(d.jobs);
  const header = html`
    <header class="dark-head">
      <div class="kv">
        <span><small>${me && me.company}</small><br><b style="font-size:22px">Today</b></span>
        <button class="btn small ghost" id="so" type="button" aria-label="Sign out">${icon('out')}</button>
      </div>
      <div class="tiles">
        <div class="tile"><small>Open jobs</small><b>${num(d.openJobs)}</b></div>
        <div class="tile"><small>Late</small><b${!!Number(d.overdueJobs) && html` class="bad"`}>${num(d.overdueJobs)}</b></div>
      </div>
    </header>`;
  const body = html`
    ${asOf != null && offlineLine(asOf)}
    <h2 class="section">My jobs</h2>
    <div class="card list">${list.length ? list.map((t) => ticketRow(t)) : empty('No jobs assigned to you. Nice.')}</div>
    <small class="muted center">${num(d.resolvedThisWeek)} fixed this week</small>`;
  return page({ header, body, tab: 'jobs' });
}

export default {
  jobs: screen({
    load: () => readThrough('jobs', () => api.techDashboard()),
    draw,
    // Actions sent in the background, or back online: drawn again in place.
    mount: (root, { asOf }) => keepCurrent(root, asOf, refresh),
  }),
};
