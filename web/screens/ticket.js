// One ticket and the work done on it in the field: start the job, record arrival with
// the phone's position, add photos, mark it fixed, assign a technician and keep notes.
// Calls, chats and directions open outside the app.

import { api, isSignedOut } from '../api.js';
import { due, fmtTime, intlPhone, label } from '../lib/format.js';
import { html } from '../lib/html.js';
import { keepCurrent, offlineLine, readThrough } from '../lib/offline.js';
import { act, asIfDone, discard, retry, waiting } from '../lib/outbox.js';
import { busy, go, handleError, page, render } from '../lib/router.js';
import { empty, prio } from '../lib/rows.js';
import { can } from '../lib/session.js';
import { icon, locate, openExternal, sheet, shrinkPhoto, toast } from '../lib/ui.js';

const MAPS = 'https://www.google.com/maps';
const CHAT = 'https://wa.me/';

const TEXT = {
  started: 'Started.',
  noPosition: "Couldn't get your location. Check location is on for the app.",
  arrived: 'Arrival recorded.',
  photoAdded: 'Photo added.',
  badPhoto: "This photo can't be read. Try another one.",
  fixed: 'Marked fixed.',
  assigned: 'Assigned.',
  noTechnicians: 'No technicians found.',
  saved: "Saved. It will be sent when you're back online.",
  unsent: 'Not sent yet',
  discard: 'Discard this action?',
  discardText: 'It will not be sent.',
};

/** What each waiting action is called on the ticket: the name of the button that took it. */
const ACTION_NAMES = { start: 'Start job', arrival: "I've arrived", note: 'Note', photo: 'Photo', fixed: 'Mark fixed' };

const filled = (v) => v != null && String(v).trim() !== '';
const listOf = (v) => (Array.isArray(v) ? v : []);
const snapshotOf = (t) => (t.subscriber && typeof t.subscriber === 'object' ? t.subscriber : null);

/** The number to call: the ticket's own, else the customer's, else the contact's; '' when none. */
export function phoneOf(t) {
  const s = snapshotOf(t) || {};
  for (const p of [t.callPhone, s.phone, t.contactPhone]) if (filled(p)) return String(p);
  return '';
}

export function isClosed(t) {
  return t.status === 'RESOLVED' || t.status === 'CLOSED';
}

/** The site's address for the contact row and the map search: the customer's, else the contact's. */
export function addressOf(t) {
  const s = snapshotOf(t) || {};
  if (filled(s.address)) return String(s.address);
  return filled(t.contactAddress) ? String(t.contactAddress) : '';
}

// A coordinate of exactly 0 is a form left blank, not a place in the Gulf of Guinea.
function coordinate(v) {
  if (typeof v !== 'number' && !(typeof v === 'string' && v.trim() !== '')) return null;
  const n = Number(v);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

/** Directions to the ticket's position, else a search for its address, else ''. */
export function mapLink(t) {
  const lat = coordinate(t.latitude);
  const lon = coordinate(t.longitude);
  if (lat !== null && lon !== null) return `${MAPS}/dir/?api=1&destination=${lat},${lon}`;
  const address = addressOf(t);
  return address ? `${MAPS}/search/?api=1&query=${encodeURIComponent(address)}` : '';
}

/**
 * Where Back and Mark fixed lead: the screen the ticket was opened from, else the queue for
 * those who see every ticket and the technician's own jobs for everyone else. Only the
 * page's own routes are followed.
 */
export function backTarget(from, seesAll) {
  if (typeof from === 'string' && from.startsWith('#/')) return from;
  return seesAll ? '#/tickets' : '#/jobs';
}

export function photoLine(n) {
  if (!(n > 0)) return '';
  return n === 1 ? '1 photo attached' : `${n} photos attached`;
}

/** A photo's file name: the ticket's number, else its id, and the moment it was sent. */
export function photoName(t, id, ms) {
  return `job-${filled(t.ticketNumber) ? t.ticketNumber : id}-${ms}.jpg`;
}

/** The internal note that records arrival; the accuracy is shown to the whole metre. */
export function arrivalNote(accuracy) {
  return `Technician on site (\u00b1${Math.round(Number(accuracy) || 0)} m).`;
}

/**
 * The Assign sheet's options, each id as text (ids may come as numbers, a select's values
 * are always text), and the one preselected: the current assignee, else the first.
 */
export function assignChoice(technicians, assignedToId) {
  const options = technicians.map((x) => [String(x && x.id), String((x && x.name) ?? '')]);
  const current = assignedToId == null ? null : String(assignedToId);
  const value = options.some(([v]) => v === current) ? current : options[0][0];
  return { options, value };
}

function summary(t) {
  const who = filled(t.assignedToName) ? t.assignedToName : 'not assigned';
  return html`
    <div class="card stack">
      <div class="kv-line">
        ${prio(t.priority)}<small class="muted">${t.ticketNumber ?? ''} · ${label(t.category)}</small>${due(t)}
      </div>
      <b class="headline">${t.subject}</b>
      ${filled(t.description) && html`<p class="muted flush">${t.description}</p>`}
      <small class="muted">${label(t.status)} · ${who} · opened ${fmtTime(t.createdAt)}</small>
    </div>`;
}

function contact(t, phone) {
  const s = snapshotOf(t);
  if (!s && !phone) return '';
  const customer = s && html`
    <a class="row" href="#/customer?id=${encodeURIComponent(s.id ?? '')}">
      <span class="grow">
        <b>${s.name}</b><small>${s.accountNumber ?? ''} · ${s.planName ?? ''} · ${s.online === true ? 'online' : 'offline'}</small>
      </span>
      ${icon('chevron')}
    </a>`;
  const call = phone && html`
    <div class="row nobd">
      <span class="grow"><b>${phone}</b><small>${addressOf(t)}</small></span>
      <button class="iconbtn ic" type="button" aria-label="Call" data-url="tel:${phone}">${icon('phone')}</button>
      <button class="iconbtn ic" type="button" aria-label="WhatsApp" data-url="${CHAT}${intlPhone(phone)}">
        ${icon('chat')}
      </button>
    </div>`;
  return html`<div class="card list">${customer}${call}</div>`;
}

function actions(t) {
  const open = !isClosed(t);
  const work = open && can('HELPDESK:TICKETS:EDIT') && html`
    <div class="row2">
      ${t.status === 'NEW'
        ? html`<button class="btn ghost" id="ack" type="button">Start job</button>`
        : html`<button class="btn ghost" id="here" type="button">I've arrived</button>`}
      <label class="btn ghost" id="photo-l" role="button" tabindex="0">
        ${icon('camera')}Photo<input id="photo" type="file" accept="image/*" capture="environment" hidden>
      </label>
    </div>
    <button class="btn" id="resolve" type="button">${icon('check')}Mark fixed</button>`;
  const assign = open && can('HELPDESK:TICKETS:ASSIGN')
    && html`<button class="btn ghost" id="assign" type="button">Assign technician</button>`;
  return html`${work}${assign}`;
}

function notes(t) {
  const list = listOf(t.comments).filter((c) => c && typeof c === 'object');
  const form = can('HELPDESK:TICKETS:EDIT') && html`
    <form class="card row nobd" id="cf">
      <input name="body" class="grow plain" required placeholder="Add a note for the team" aria-label="Note" autocomplete="off">
      <button class="btn small" type="submit">Add</button>
    </form>`;
  return html`
    <h2 class="section">Notes</h2>
    <div class="stack">
      ${list.length
        ? list.map((c) => html`
          <div class="comment">
            <small>${c.authorName} · ${fmtTime(c.createdAt)}${c.isInternal === true && ' · internal'}</small>${c.body}
          </div>`)
        : empty('No notes yet.')}
      ${form}
    </div>`;
}

/** What a waiting action says beside its time: the note or resolution typed, or why it failed. */
export function waitingLine(e) {
  const said = e.kind === 'note' || e.kind === 'arrival' ? e.text : e.kind === 'fixed' ? e.resolution : '';
  return [fmtTime(new Date(e.at).toISOString()), said].filter((x) => x != null && x !== '').join(' · ');
}

/** The actions taken on this ticket that the service has not had yet. */
function unsent(entries) {
  if (!entries.length) return '';
  return html`
    <h2 class="section">${TEXT.unsent}</h2>
    <div class="card list" id="unsent">
      ${entries.map((e) => html`
        <div class="row${e.state === 'failed' && html` failed`}">
          <span class="grow">
            <b>${ACTION_NAMES[e.kind] ?? e.kind}</b><small>${waitingLine(e)}</small>
            ${e.state === 'failed' && html`<small class="bad">${e.message}</small>`}
          </span>
          ${e.state === 'failed'
            ? html`
              <button class="btn small ghost" type="button" data-retry="${e.seq}">Retry</button>
              <button class="btn small ghost" type="button" data-discard="${e.seq}">Discard</button>`
            : html`<span class="tag">Waiting</span>`}
        </div>`)}
    </div>`;
}

/** Wires the screen's controls; `id` is the route's ticket id, which every request uses. */
function wire(root, t, id, back, asOf) {
  const $ = (sel) => root.querySelector(sel);

  keepCurrent(root, asOf, render);

  for (const el of root.querySelectorAll('[data-url]')) {
    el.addEventListener('click', () => openExternal(el.dataset.url));
  }

  for (const b of root.querySelectorAll('[data-retry]')) {
    b.addEventListener('click', () => busy(b, async () => {
      await retry(Number(b.dataset.retry));
      await render();
    }));
  }
  for (const b of root.querySelectorAll('[data-discard]')) {
    b.addEventListener('click', async () => {
      const yes = await sheet({ title: TEXT.discard, text: TEXT.discardText, ok: 'Discard', danger: true });
      if (!yes) return;
      await busy(b, async () => {
        await discard(Number(b.dataset.discard));
        await render();
      });
    });
  }

  const ack = $('#ack');
  if (ack) {
    ack.addEventListener('click', () => busy(ack, async () => {
      const sent = await act(id, 'start');
      toast(sent === 'sent' ? TEXT.started : TEXT.saved);
      await render();
    }));
  }

  const here = $('#here');
  if (here) {
    here.addEventListener('click', () => busy(here, async () => {
      const pos = await locate();
      if (!pos) {
        toast(TEXT.noPosition, 'bad');
        return;
      }
      const sent = await act(id, 'arrival', {
        latitude: pos.latitude, longitude: pos.longitude, accuracy: pos.accuracy, text: arrivalNote(pos.accuracy),
      });
      toast(sent === 'sent' ? TEXT.arrived : TEXT.saved);
      await render();
    }));
  }

  const photo = $('#photo');
  if (photo) {
    // The file input itself is hidden, so the label answers the keyboard in its place.
    $('#photo-l').addEventListener('keydown', (e) => {
      // While an upload runs the input is set aside with the label's content: nothing to open.
      if ((e.key === 'Enter' || e.key === ' ') && e.currentTarget.contains(photo)) {
        e.preventDefault();
        photo.click();
      }
    });
    photo.addEventListener('change', async () => {
      const file = photo.files && photo.files[0];
      if (!file) return;
      try {
        await busy($('#photo-l'), async () => {
          let data;
          try {
            data = await shrinkPhoto(file);
          } catch {
            throw new Error(TEXT.badPhoto);
          }
          const sent = await act(id, 'photo', { fileName: photoName(t, id, Date.now()), data });
          toast(sent === 'sent' ? TEXT.photoAdded : TEXT.saved);
          await render();
        });
      } finally {
        // Choosing the same photo again must count as a new choice.
        photo.value = '';
      }
    });
  }

  const resolve = $('#resolve');
  if (resolve) {
    resolve.addEventListener('click', async () => {
      const answer = await sheet({
        title: 'Mark as fixed',
        ok: 'Fixed',
        fields: [{
          name: 'resolution', label: 'What did you do?', multiline: true, required: true,
          placeholder: 'e.g. Replaced patch cord at closure C-17, RX now \u221219 dBm',
        }],
      });
      if (!answer) return;
      await busy(resolve, async () => {
        const sent = await act(id, 'fixed', { resolution: answer.resolution });
        toast(sent === 'sent' ? TEXT.fixed : TEXT.saved);
        go(back);
      });
    });
  }

  const assign = $('#assign');
  if (assign) {
    let asking = false;
    assign.addEventListener('click', async () => {
      if (asking) return;
      asking = true;
      let technicians;
      try {
        technicians = listOf(await api.technicians()).filter((x) => x && typeof x === 'object');
      } catch (e) {
        if (isSignedOut(e)) {
          handleError(e);
          return;
        }
        technicians = [];
      } finally {
        asking = false;
      }
      if (!technicians.length) {
        toast(TEXT.noTechnicians, 'bad');
        return;
      }
      const { options, value } = assignChoice(technicians, t.assignedToId);
      const answer = await sheet({
        title: 'Assign to',
        ok: 'Assign',
        fields: [{ name: 'u', label: 'Technician', options, value }],
      });
      if (!answer) return;
      const chosen = technicians.find((x) => String(x.id) === answer.u);
      await busy(assign, async () => {
        await api.assign(id, chosen ? chosen.id : answer.u);
        toast(TEXT.assigned);
        await render();
      });
    });
  }

  const cf = $('#cf');
  if (cf) {
    cf.addEventListener('submit', (e) => {
      e.preventDefault();
      const input = cf.elements.namedItem('body');
      const text = String(input.value).trim();
      if (!text) {
        input.value = '';
        return;
      }
      busy(cf.querySelector('button[type="submit"]'), async () => {
        if ((await act(id, 'note', { text })) !== 'sent') toast(TEXT.saved);
        await render();
      });
    });
  }
}

async function ticket(params) {
  const id = params.id ?? '';
  const { data, asOf } = await readThrough(`ticket:${id}`, () => api.ticket(id));
  const entries = await waiting(id);
  // The buttons follow the actions still waiting; the service's own record stays as it said.
  const said = data || {};
  const t = asIfDone(said, entries);
  const phone = phoneOf(t);
  const link = mapLink(t);
  const back = backTarget(params.from, can('HELPDESK:TICKETS:VIEW_ALL'));
  const photos = photoLine(listOf(t.attachments).length);
  const body = html`
    ${asOf != null && offlineLine(asOf)}
    ${summary(said)}
    ${contact(t, phone)}
    ${link && html`<button class="btn ghost" type="button" data-url="${link}">${icon('pin')}Directions</button>`}
    ${actions(t)}
    ${unsent(entries)}
    ${photos && html`<small class="muted">${photos}</small>`}
    ${notes(t)}`;
  const title = filled(t.ticketNumber) ? String(t.ticketNumber) : 'Job';
  return { html: page({ title, back, body }), mount: (root) => wire(root, t, id, back, asOf) };
}

export default { ticket };
