// The toolkit every screen uses: icons, links handed to the desktop, toasts, bottom
// sheets, the phone's position and photo shrinking.

import { html, setMarkup, trusted } from './html.js';

/** Line drawings on a 24 × 24 grid; the stylesheet strokes them. */
export const ICONS = {
  wrench: '<path d="M13.6 4.3a5 5 0 1 0 6.1 6.1l-3.2.6-3.5-3.5z"/><path d="M12.2 11.8 4.5 19.5"/>',
  ticket: '<path d="M3 6h18v4a2 2 0 0 0 0 4v4H3v-4a2 2 0 0 0 0-4z"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="m20 20-4-4"/>',
  trend: '<path d="m3 17 6-6 4 4 8-8"/><path d="M15 7h6v6"/>',
  grid: '<rect x="3" y="3" width="7" height="10" rx="1.5"/><rect x="3" y="16" width="7" height="5" rx="1.5"/><rect x="14" y="3" width="7" height="5" rx="1.5"/><rect x="14" y="11" width="7" height="10" rx="1.5"/>',
  back: '<path d="m15 18-6-6 6-6"/>',
  chevron: '<path d="m9 6 6 6-6 6"/>',
  phone: '<path d="M5 4h3.5L10 8.5 8 10a11 11 0 0 0 6 6l1.5-2 4.5 1.5V19a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z"/>',
  chat: '<path d="m4 20 1.4-4.2A8 8 0 1 1 8.2 18.6z"/>',
  pin: '<path d="M12 21s-7-6.2-7-11.5a7 7 0 0 1 14 0C19 14.8 12 21 12 21z"/><circle cx="12" cy="9.5" r="2.5"/>',
  camera: '<path d="M3 8.5A1.5 1.5 0 0 1 4.5 7h3L9 4.5h6L16.5 7h3A1.5 1.5 0 0 1 21 8.5v10a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z"/><circle cx="12" cy="13" r="3.5"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7.5"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  out: '<path d="M14 4h5a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-5"/><path d="M15 12H4m4-4-4 4 4 4"/>',
  restart: '<path d="M20 12a8 8 0 1 1-2.34-5.66"/><path d="M19 3v4h-4"/>',
};

export function icon(name) {
  const drawing = trusted(Object.hasOwn(ICONS, name) ? ICONS[name] : '');
  return html`<svg class="i" viewBox="0 0 24 24" aria-hidden="true">${drawing}</svg>`;
}

// The same schemes the host's link opener accepts; anything else (javascript:, data:,
// plain http…) is never handed on, whatever text reaches this function.
const OUTSIDE_LINK = /^(https:|tel:|mailto:|geo:)/i;

export function openExternal(url) {
  const target = String(url ?? '');
  if (!OUTSIDE_LINK.test(target)) return;
  const bridge = globalThis.__hostBridge;
  if (bridge && typeof bridge.openLink === 'function') {
    try {
      Promise.resolve(bridge.openLink(target)).catch(() => {});
    } catch { /* the opener's refusal is not the person's problem */ }
    return;
  }
  globalThis.open(target, '_blank', 'noopener');
}

let toastTimer = null;

export function toast(message, kind = '') {
  let el = document.getElementById('toast');
  if (!el) {
    el = document.createElement('div');
    el.id = 'toast';
    el.setAttribute('role', 'status');
    document.body.appendChild(el);
  }
  el.className = kind ? `toast show ${kind}` : 'toast show';
  el.textContent = message;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.className = 'toast'; }, 4200);
}

function sheetField(f) {
  const req = !!f.required && trusted(' required');
  let control;
  if (f.options) {
    const opts = f.options.map(([value, text]) =>
      html`<option value="${value}"${value === f.value && trusted(' selected')}>${text}</option>`);
    control = html`<select name="${f.name}" class="sel">${opts}</select>`;
  } else if (f.multiline) {
    control = html`<textarea name="${f.name}" rows="3"${req} placeholder="${f.placeholder ?? ''}"></textarea>`;
  } else {
    const type = f.type && html` type="${f.type}"`;
    const inputmode = f.inputmode && html` inputmode="${f.inputmode}"`;
    control = html`
      <input name="${f.name}" value="${f.value ?? ''}"${type}${inputmode}${req} placeholder="${f.placeholder ?? ''}">`;
  }
  return html`<label class="field"><span>${f.label}</span>${control}</label>`;
}

/** A bottom sheet; resolves to the trimmed field values, true without fields, or null when cancelled. */
export function sheet({ title, text = '', ok = 'OK', danger = false, fields = [] } = {}) {
  return new Promise((resolve) => {
    const backdrop = document.createElement('div');
    backdrop.className = 'sheet-backdrop';
    setMarkup(backdrop, html`
      <form class="sheet" role="dialog" aria-modal="true" aria-labelledby="sheet-t">
        <h2 id="sheet-t">${title}</h2>
        ${text && html`<p>${text}</p>`}
        ${fields.map(sheetField)}
        <div class="row2">
          <button class="btn ghost" type="button" data-r="0">Cancel</button>
          <button class="btn${danger && trusted(' danger')}" type="submit">${ok}</button>
        </div>
      </form>`);
    const form = backdrop.firstElementChild;
    let open = true;
    const close = (answer) => {
      if (!open) return;
      open = false;
      backdrop.remove();
      resolve(answer);
    };
    backdrop.addEventListener('click', (e) => {
      if (e.target === backdrop) close(null);
      else if (e.target.closest && e.target.closest('[data-r="0"]')) close(null);
    });
    backdrop.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') { e.preventDefault(); close(null); }
    });
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      if (!fields.length) return close(true);
      const answer = {};
      for (const f of fields) {
        const control = form.elements.namedItem(f.name);
        answer[f.name] = control ? String(control.value).trim() : '';
        // Spaces alone pass the browser's own required check but are no answer: emptied,
        // the field shows the browser's usual message and the sheet stays open.
        if (f.required && control && !answer[f.name]) {
          control.value = '';
          control.reportValidity();
          return;
        }
      }
      close(answer);
    });
    document.body.appendChild(backdrop);
    (form.querySelector('input, textarea, select') || form.querySelector('button[type="submit"]')).focus();
  });
}

/** The phone's position, or null on any failure. */
export function locate() {
  const geo = globalThis.navigator && globalThis.navigator.geolocation;
  if (!geo) return Promise.resolve(null);
  return new Promise((resolve) => {
    try {
      geo.getCurrentPosition(
        (pos) => resolve({ latitude: pos.coords.latitude, longitude: pos.coords.longitude, accuracy: pos.coords.accuracy }),
        () => resolve(null),
        { enableHighAccuracy: true, timeout: 15000, maximumAge: 60000 },
      );
    } catch {
      resolve(null);
    }
  });
}

/** A JPEG of at most 1600 px on its longer side, as bare Base64. */
export async function shrinkPhoto(file) {
  const bitmap = await createImageBitmap(file);
  const scale = Math.min(1, 1600 / Math.max(bitmap.width, bitmap.height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.round(bitmap.width * scale);
  canvas.height = Math.round(bitmap.height * scale);
  canvas.getContext('2d').drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  if (bitmap.close) bitmap.close();
  const url = canvas.toDataURL('image/jpeg', 0.8);
  return url.slice(url.indexOf(',') + 1);
}

