// The technician's day: open and late job counts and the jobs assigned to them.

import { api } from '../api.js';
import { num } from '../lib/format.js';
import { html } from '../lib/html.js';
import { listOf } from '../lib/lists.js';
import { keepFresh } from '../lib/fresh.js';
import { keepCurrent, offlineLine, readThrough } from '../lib/offline.js';
import { empty, ticketRow } from '../lib/rows.js';
import { screen } from '../lib/screen.js';
import { me } from '../lib/session.js';
import { icon } from '../lib/ui.js';
import { t as say } from '../lib/lang.js';
import { page, settingsButton } from '../lib/frame.js';
import { refresh } from '../lib/router.js';
import { waiting } from '../lib/outbox.js';
import { asIfDone } from '../rules/outbox.js';
import { keepForOffline, openLeft } from '../rules/jobs.js';

async function load() {
  const [read, entries] = await Promise.all([readThrough('jobs', () => api.techDashboard()), waiting()]);
  return { ...read, entries };
}

// The count as the locale writes it ("1,284", or a dash when the service sent none); its
// plural form is read back from that text, and only a plain 1 reads as one.
const fixedThisWeek = (n) => say('jobs.fixedThisWeek', { n: num(n) });

function draw({ data, asOf, entries }) {
  const d = data || {};
  // Each job as the actions still waiting on it will leave it, marked as not sent yet.
  const list = listOf(d.jobs).map((t) => {
    const mine = t && typeof t === 'object' ? entries.filter((e) => e.ticketId === String(t.id)) : [];
    return { t: mine.length ? asIfDone(t, mine) : t, said: t, unsent: mine.length > 0 };
  });
  const header = html`
    <header class="dark-head">
      <div class="kv">
        <span><small>${me && me.company}</small><br><b style="font-size:22px">${say('admin.today')}</b></span>
        <span class="hdr-actions">
          ${settingsButton('btn small ghost')}
          <button class="btn small ghost" id="so" type="button" aria-label="${say('signOut.ok')}">${icon('out')}</button>
        </span>
      </div>
      <div class="tiles">
        <div class="tile"><small>${say('jobs.openJobs')}</small><b>${num(openLeft(d.openJobs, list))}</b></div>
        <div class="tile"><small>${say('jobs.late')}</small><b${!!Number(d.overdueJobs) && html` class="bad"`}>${num(d.overdueJobs)}</b></div>
      </div>
    </header>`;
  const body = html`
    ${asOf != null && offlineLine(asOf)}
    <h2 class="section">${say('jobs.mine')}</h2>
    <div class="card list">${list.length ? list.map((j) => ticketRow(j.t, undefined, j.unsent && say('unsent.title'))) : empty(say('jobs.none'))}</div>
    <small class="muted center">${fixedThisWeek(d.resolvedThisWeek)}</small>`;
  return page({ header, body, tab: 'jobs' });
}

let keeping = null;
function keepForOfflineReading(data) {
  if (keeping) return;
  const ids = keepForOffline(listOf(data && data.jobs));
  keeping = (async () => {
    for (const id of ids) {
      // One at a time, so the person's own requests are not held up; a failure ends the round.
      try {
        await readThrough(`ticket:${id}`, () => api.ticket(id));
      } catch {
        break;
      }
    }
  })().finally(() => {
    keeping = null;
  });
}

export default {
  jobs: screen({
    load,
    draw,
    mount: (root, { data, asOf }) => {
      // Actions sent in the background, or back online: drawn again in place.
      keepCurrent(root, asOf, refresh);
      // Jobs assigned meanwhile show without a tab change.
      keepFresh(root, refresh);
      // With a connection, the day's tickets are kept for reading offline, after the screen is up.
      if (asOf == null) keepForOfflineReading(data);
    },
  }),
};
