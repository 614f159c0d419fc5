// One ticket and the work done on it in the field: start the job, record arrival with
// the phone's position, add photos, mark it fixed, assign a technician and keep notes.
// Calls, chats and directions open outside the app.

import { api, isSignedOut } from '../api.js';
import { busy } from '../lib/busy.js';
import { dropDraft, keepDraft, readDraft } from '../lib/drafts.js';
import { handleError } from '../lib/errors.js';
import { due, fmtTime, intlPhone, label } from '../lib/format.js';
import { page } from '../lib/frame.js';
import { html } from '../lib/html.js';
import { t as say } from '../lib/lang.js';
import { listOf } from '../lib/lists.js';
import { keepCurrent, offlineLine, readThrough } from '../lib/offline.js';
import { act, discard, isSending, retry, waiting } from '../lib/outbox.js';
import { go, refresh, render } from '../lib/router.js';
import { empty, prio } from '../lib/rows.js';
import { screen } from '../lib/screen.js';
import { can } from '../lib/session.js';
import { sheet } from '../lib/sheet.js';
import { icon, locate, openExternal, shrinkPhoto, toast } from '../lib/ui.js';
import {
  addressOf,
  arrivalNote,
  arrivedWhen,
  assignChoice,
  backTarget,
  filled,
  isClosed,
  mapLink,
  phoneOf,
  photoLine,
  photoName,
  snapshotOf,
  waitingLine,
} from '../rules/ticket.js';
import { asIfDone } from '../rules/outbox.js';

const CHAT = 'https://wa.me/';

/** The name under which a note typed on this ticket and not sent yet is kept. */
const noteDraft = (id) => `note:${id}`;

/** What each waiting action is called on the ticket: the name of the button that took it. */
const ACTION_NAMES = {
  start: 'ticket.start',
  arrival: 'ticket.arrive',
  note: 'ticket.note',
  photo: 'ticket.photo',
  fixed: 'ticket.markFixed',
};

function summary(t) {
  const who = filled(t.assignedToName) ? t.assignedToName : say('ticket.notAssigned');
  return html`
    <div class="card stack">
      <div class="kv-line">
        ${prio(t.priority)}<small class="muted">${t.ticketNumber ?? ''} · ${label(t.category)}</small>${due(t)}
      </div>
      <b class="headline">${t.subject}</b>
      ${filled(t.description) && html`<p class="muted flush">${t.description}</p>`}
      <small class="muted">${label(t.status)} · ${who} · ${say('ticket.opened', { time: fmtTime(t.createdAt) })}</small>
    </div>`;
}

function contact(t, phone) {
  const s = snapshotOf(t);
  if (!s && !phone) return '';
  const customer =
    s &&
    html`
    <a class="row" href="#/customer?id=${encodeURIComponent(s.id ?? '')}">
      <span class="grow">
        <b>${s.name}</b><small>${s.accountNumber ?? ''} · ${s.planName ?? ''} · ${say(s.online === true ? 'ticket.online' : 'ticket.offline')}</small>
      </span>
      ${icon('chevron')}
    </a>`;
  const call =
    phone &&
    html`
    <div class="row nobd">
      <span class="grow"><b>${phone}</b><small>${addressOf(t)}</small></span>
      <button class="iconbtn ic" type="button" aria-label="${say('customer.call')}" data-action="open" data-url="tel:${phone}">${icon('phone')}</button>
      <button class="iconbtn ic" type="button" aria-label="WhatsApp" data-action="open" data-url="${CHAT}${intlPhone(phone)}">
        ${icon('chat')}
      </button>
    </div>`;
  return html`<div class="card list">${customer}${call}</div>`;
}

function actions(t, entries) {
  const open = !isClosed(t);
  const arrived = t.status !== 'NEW' && arrivedWhen(t, entries);
  const work =
    open &&
    can('HELPDESK:TICKETS:EDIT') &&
    html`
    <div class="row2">
      ${
        t.status === 'NEW'
          ? html`<button class="btn ghost" id="ack" type="button" data-action="start">${say('ticket.start')}</button>`
          : html`<button class="btn ghost" id="here" type="button" data-action="arrive"${arrived && html` aria-describedby="arrived"`}>${say('ticket.arrive')}</button>`
      }
      <button class="btn ghost" id="photo-l" type="button" data-action="choosePhoto">${icon('camera')}${say('ticket.photo')}</button>
      <input id="photo" data-action="photo" type="file" accept="image/*" capture="environment" hidden>
    </div>
    ${arrived && html`<p class="muted flush" id="arrived">${say('ticket.arrivedAt', { when: arrived })}</p>`}
    <button class="btn" id="resolve" type="button" data-action="fixed">${icon('check')}${say('ticket.markFixed')}</button>`;
  const assign =
    open &&
    can('HELPDESK:TICKETS:ASSIGN') &&
    html`<button class="btn ghost" id="assign" type="button" data-action="assign">${say('ticket.assignTech')}</button>`;
  return html`${work}${assign}`;
}

function notes(t) {
  const list = listOf(t.comments).filter((c) => c && typeof c === 'object');
  const form =
    can('HELPDESK:TICKETS:EDIT') &&
    html`
    <form class="card row nobd" id="cf" data-action="note">
      <input name="body" class="grow plain" required placeholder="${say('ticket.notePlaceholder')}" aria-label="${say('ticket.note')}" autocomplete="off">
      <button class="btn small" type="submit">${say('ticket.add')}</button>
    </form>`;
  return html`
    <h2 class="section">${say('ticket.notes')}</h2>
    <div class="stack">
      ${
        list.length
          ? list.map(
              (c) => html`
          <div class="comment">
            <small>${c.authorName} · ${fmtTime(c.createdAt)}${c.isInternal === true && say('ticket.internal')}</small>${c.body}
          </div>`,
            )
          : empty(say('ticket.noNotes'))
      }
      ${form}
    </div>`;
}

/** Why a waiting action has not gone yet, when it has been tried. */
const WAIT_REASONS = { timeout: 'wait.timeout', 'no-answer': 'wait.noAnswer', busy: 'wait.busy' };

/** Where each waiting action stands: its tag, and the reason it waits when there is one. */
function standing(entries) {
  let behind = false;
  return entries.map((e) => {
    if (e.state === 'failed') {
      behind = true;
      return { e, failed: true };
    }
    if (isSending(e.seq)) return { e, tag: say('unsent.sending') };
    if (behind) return { e, tag: say('unsent.behind') };
    return { e, tag: say('unsent.waiting'), why: WAIT_REASONS[e.reason] && say(WAIT_REASONS[e.reason]) };
  });
}

/** The actions taken on this ticket that the service has not had yet. */
function unsent(entries) {
  if (!entries.length) return '';
  return html`
    <h2 class="section">${say('unsent.title')}</h2>
    <div class="card list" id="unsent">
      ${standing(entries).map(
        ({ e, failed, tag, why }) => html`
        <div class="row${failed && html` failed`}">
          <span class="grow">
            <b>${ACTION_NAMES[e.kind] ? say(ACTION_NAMES[e.kind]) : e.kind}</b><small>${waitingLine(e)}</small>
            ${failed && html`<small class="bad">${e.message}</small>`}
            ${why && html`<small class="muted">${why}</small>`}
          </span>
          ${
            failed
              ? html`
              <button class="btn small ghost" type="button" data-action="retry" data-retry="${e.seq}">${say('unsent.retry')}</button>
              <button class="btn small ghost" type="button" data-action="discard" data-discard="${e.seq}">${say('unsent.discard')}</button>`
              : html`<span class="tag">${tag}</span>`
          }
        </div>`,
      )}
    </div>`;
}

/** What the screen shows: the ticket as the service said it, and as the buttons see it with actions still waiting. */
async function load(params) {
  const id = params.id ?? '';
  const [{ data, asOf }, entries] = await Promise.all([readThrough(`ticket:${id}`, () => api.ticket(id)), waiting(id)]);
  // The buttons follow the actions still waiting; the service's own record stays as it said.
  const said = data || {};
  const t = asIfDone(said, entries);
  return { id, said, t, entries, asOf, back: backTarget(params.from, can('HELPDESK:TICKETS:VIEW_ALL')) };
}

function draw({ t, entries, asOf, back }) {
  const link = mapLink(t);
  const photos = photoLine(listOf(t.attachments).length);
  const body = html`
    ${asOf != null && offlineLine(asOf)}
    ${summary(t)}
    ${contact(t, phoneOf(t))}
    ${link && html`<button class="btn ghost" type="button" data-action="open" data-url="${link}">${icon('pin')}${say('ticket.directions')}</button>`}
    ${actions(t, entries)}
    ${unsent(entries)}
    ${photos && html`<small class="muted">${photos}</small>`}
    ${notes(t)}`;
  const title = filled(t.ticketNumber) ? String(t.ticketNumber) : say('ticket.job');
  return page({ title, back, body });
}

/**
 * Says how an action went: taken by the service now (`done`, when it has a word of its
 * own), kept because no answer came, unsure because the answer came too late, or held
 * behind a failed action of this job.
 */
function tell(how, done) {
  if (how === 'sent') {
    if (done) toast(done);
  } else if (how === 'blocked') toast(say('tell.blocked'), 'bad');
  else toast(say(how === 'unsure' ? 'tell.unsure' : 'tell.saved'));
}

/** The handlers of the screen's controls; `id` is the route's ticket id, which every request uses. */
function handlers({ id, t, entries, back }) {
  return {
    open: (el) => openExternal(el.dataset.url),
    retry: (b) =>
      busy(b, async () => {
        await retry(Number(b.dataset.retry));
        await render();
      }),
    discard: async (b) => {
      const yes = await sheet({
        title: say('unsent.discardTitle'),
        text: say('unsent.discardText'),
        ok: say('unsent.discard'),
        danger: true,
      });
      if (!yes) return;
      await busy(b, async () => {
        await discard(Number(b.dataset.discard));
        await render();
      });
    },
    start: (b) =>
      busy(b, async () => {
        tell(await act(id, 'start'), say('ticket.started'));
        await render();
      }),
    arrive: async (b) => {
      // A second arrival is asked about first: a tap by mistake must not record another.
      const when = arrivedWhen(t, entries);
      if (when) {
        const again = await sheet({
          title: say('ticket.againTitle'),
          text: say('ticket.againText', { when }),
          ok: say('ticket.againOk'),
        });
        if (!again) return;
      }
      await busy(b, async () => {
        const pos = await locate();
        if (!pos) {
          toast(say('ticket.noPosition'), 'bad');
          return;
        }
        const sent = await act(id, 'arrival', {
          latitude: pos.latitude,
          longitude: pos.longitude,
          accuracy: pos.accuracy,
          text: arrivalNote(pos.accuracy),
        });
        tell(sent, say('ticket.arrived'));
        await render();
      });
    },
    // The file input is hidden: its button opens the chooser, and stays disabled while a photo goes up.
    choosePhoto: (b) => b.parentElement.querySelector('#photo').click(),
    photo: (input) => addPhoto(input, id, t),
    fixed: async () => {
      let sent;
      const answer = await sheet({
        title: say('ticket.fixedTitle'),
        ok: say('ticket.fixedOk'),
        // A resolution can take a while to write: what was typed outlasts a restart.
        draft: `resolution:${id}`,
        keepDraft: true,
        fields: [
          {
            name: 'resolution',
            label: say('ticket.fixedWhat'),
            multiline: true,
            required: true,
            placeholder: say('ticket.fixedExample'),
          },
        ],
        action: async ({ resolution }) => {
          sent = await act(id, 'fixed', { resolution });
        },
      });
      if (!answer) return;
      tell(sent, say('ticket.fixed'));
      // Held behind a failed action, the person stays where Retry and Discard are.
      if (sent === 'blocked') await render();
      else go(back);
    },
    assign: (b) => assignTo(b, id, t),
    note: (form) => {
      const input = form.elements.namedItem('body');
      const text = String(input.value).trim();
      if (!text) {
        input.value = '';
        return undefined;
      }
      return busy(form.querySelector('button[type="submit"]'), async () => {
        const how = await act(id, 'note', { text });
        // Taken: sent now or kept to send later, it is no longer a draft.
        dropDraft(noteDraft(id));
        tell(how);
        await render();
      });
    },
  };
}

async function addPhoto(input, id, t) {
  const file = input.files && input.files[0];
  if (!file) return;
  try {
    await busy(input.parentElement.querySelector('#photo-l'), async () => {
      let data;
      try {
        data = await shrinkPhoto(file);
      } catch {
        throw new Error(say('ticket.badPhoto'));
      }
      tell(await act(id, 'photo', { fileName: photoName(t, id, Date.now()), data }), say('ticket.photoAdded'));
      await render();
    });
  } finally {
    // Choosing the same photo again must count as a new choice.
    input.value = '';
  }
}

// The technician list is fetched before the sheet opens; the guard keeps a second press from opening another.
async function assignTo(button, id, t) {
  let technicians;
  try {
    technicians = listOf(await api.technicians()).filter((x) => x && typeof x === 'object');
  } catch (e) {
    if (isSignedOut(e)) {
      handleError(e);
      return;
    }
    technicians = [];
  }
  if (!technicians.length) {
    toast(say('ticket.noTechnicians'), 'bad');
    return;
  }
  const { options, value } = assignChoice(technicians, t.assignedToId);
  const answer = await sheet({
    title: say('ticket.assignTitle'),
    ok: say('ticket.assignOk'),
    fields: [{ name: 'u', label: say('ticket.technician'), options, value }],
  });
  if (!answer) return;
  const chosen = technicians.find((x) => String(x.id) === answer.u);
  await busy(button, async () => {
    await api.assign(id, chosen ? chosen.id : answer.u);
    toast(say('ticket.assigned'));
    await render();
  });
}

/** A note half written outlasts leaving the ticket and a restart, until it is sent. */
function keepNoteDraft(root, id) {
  const input = root.querySelector('#cf input[name="body"]');
  if (!input) return;
  const saved = readDraft(noteDraft(id));
  if (saved && typeof saved.body === 'string' && !input.value) input.value = saved.body;
  input.addEventListener('input', () => keepDraft(noteDraft(id), { body: input.value }, { keep: true }));
}

function mount(root, { id, asOf }) {
  keepNoteDraft(root, id);
  // Sent in the background, or back online: drawn again in place, so an open sheet and
  // what is typed survive.
  keepCurrent(root, asOf, refresh);
}

export default { ticket: screen({ load, draw, actions: handlers, mount }) };
