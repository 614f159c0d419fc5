// New lead: a short form for a prospective customer, placed at the point of a coverage
// check when opened from one, else at the phone's position when the lead is saved.

import { api } from '../api.js';
import { html } from '../lib/html.js';
import { t } from '../lib/lang.js';
import { me } from '../lib/session.js';
import { locate, toast } from '../lib/ui.js';
import { busy, wireActions } from '../lib/busy.js';
import { dropDraft, keepDraft, readDraft } from '../lib/drafts.js';
import { page } from '../lib/frame.js';
import { go } from '../lib/router.js';

/** How the prospect heard of the company (code, key of its text), in the order of the choice; the first is preselected. */
export const SOURCES = ['FIELD_SALES', 'WALK_IN', 'PHONE', 'REFERRAL', 'SOCIAL_MEDIA', 'HOTSPOT', 'OTHER'].map(
  (code) => [code, 'source.' + code],
);

/** The point carried by the route, or null unless both numbers are readable. */
export function routePoint(params) {
  const num = (v) => (v == null || String(v).trim() === '' ? NaN : Number(v));
  const lat = num(params && params.lat);
  const lon = num(params && params.lon);
  return Number.isFinite(lat) && Number.isFinite(lon) ? { lat, lon } : null;
}

/**
 * The lead as the service takes it: texts trimmed, an empty address or note as null,
 * the phone exactly as typed, and no place when none is known.
 * @param {{fullName: string, phone: string, address: string, source: string, notes: string}} f
 * @param {{lat: number, lon: number}|null} point
 */
export function leadBody(f, point, assignedToId) {
  const text = (v) => String(v ?? '').trim();
  return {
    fullName: text(f.fullName),
    phone: text(f.phone),
    address: text(f.address) || null,
    source: f.source,
    notes: text(f.notes) || null,
    latitude: point ? point.lat : null,
    longitude: point ? point.lon : null,
    assignedToId,
  };
}

async function leadNew(params) {
  const given = routePoint(params);
  const where = given
    ? t('lead.placeSaved', { lat: given.lat.toFixed(5), lon: given.lon.toFixed(5) })
    : t('lead.placeFromPhone');
  const body = html`
    <form id="lf" class="card stack" data-action="save">
      <label class="field"><span>${t('lead.name')}</span><input name="fullName" required autocomplete="off" autofocus></label>
      <label class="field"><span>${t('lead.phone')}</span><input name="phone" type="tel" inputmode="tel" required></label>
      <label class="field"><span>${t('lead.address')}</span><input name="address"></label>
      <label class="field"><span>${t('lead.source')}</span>
        <select name="source" class="sel">${SOURCES.map(([code, key]) => html`<option value="${code}">${t(key)}</option>`)}</select>
      </label>
      <label class="field"><span>${t('lead.notes')}</span>
        <textarea name="notes" rows="3" placeholder="${t('lead.notesHint')}"></textarea>
      </label>
      <small class="muted" id="gps">${where}</small>
      <button class="btn" type="submit">${t('lead.save')}</button>
    </form>`;

  // What is typed is kept as a draft, so leaving the form (Back included) loses nothing.
  const draft = given ? `lead-new:${given.lat},${given.lon}` : 'lead-new';
  const mount = (root) => {
    const form = root.querySelector('#lf');
    const saved = readDraft(draft);
    if (saved) {
      for (const [name, value] of Object.entries(saved)) {
        const control = form.elements.namedItem(name);
        if (control && typeof value === 'string') control.value = value;
      }
    }
    const first = { source: SOURCES[0][0] };
    const remember = () => {
      const typed = Object.fromEntries(
        [...new FormData(form)].filter(([name, value]) => typeof value === 'string' && value !== (first[name] ?? '')),
      );
      keepDraft(draft, typed);
    };
    form.addEventListener('input', remember);
    form.addEventListener('change', remember);
    wireActions(root, {
      save: (form) => {
        const typed = Object.fromEntries(new FormData(form));
        return busy(form.querySelector('button[type="submit"]'), async () => {
          let point = given;
          if (!point) {
            // No position is no failure: the lead is saved without a place.
            const pos = await locate();
            point = pos && { lat: pos.latitude, lon: pos.longitude };
          }
          await api.newLead(leadBody(typed, point, me ? me.userId : null));
          dropDraft(draft);
          toast(t('lead.saved'));
          go('#/sales');
        });
      },
    });
  };
  return { html: page({ title: t('lead.title'), back: '#/sales', body }), mount };
}

export default { 'lead-new': leadNew };
