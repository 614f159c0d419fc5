// The toolkit every screen uses: icons, links handed to the desktop, toasts, the busy
// look of a control, the phone's position and photo shrinking.

import { html, trusted } from './html.js';

/** Line drawings on a 24 × 24 grid; the stylesheet strokes them. */
export const ICONS = {
  wrench: '<path d="M13.6 4.3a5 5 0 1 0 6.1 6.1l-3.2.6-3.5-3.5z"/><path d="M12.2 11.8 4.5 19.5"/>',
  ticket: '<path d="M3 6h18v4a2 2 0 0 0 0 4v4H3v-4a2 2 0 0 0 0-4z"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="m20 20-4-4"/>',
  trend: '<path d="m3 17 6-6 4 4 8-8"/><path d="M15 7h6v6"/>',
  grid: '<rect x="3" y="3" width="7" height="10" rx="1.5"/><rect x="3" y="16" width="7" height="5" rx="1.5"/><rect x="14" y="3" width="7" height="5" rx="1.5"/><rect x="14" y="11" width="7" height="10" rx="1.5"/>',
  back: '<path d="m15 18-6-6 6-6"/>',
  chevron: '<path d="m9 6 6 6-6 6"/>',
  phone:
    '<path d="M5 4h3.5L10 8.5 8 10a11 11 0 0 0 6 6l1.5-2 4.5 1.5V19a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z"/>',
  chat: '<path d="m4 20 1.4-4.2A8 8 0 1 1 8.2 18.6z"/>',
  pin: '<path d="M12 21s-7-6.2-7-11.5a7 7 0 0 1 14 0C19 14.8 12 21 12 21z"/><circle cx="12" cy="9.5" r="2.5"/>',
  camera:
    '<path d="M3 8.5A1.5 1.5 0 0 1 4.5 7h3L9 4.5h6L16.5 7h3A1.5 1.5 0 0 1 21 8.5v10a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z"/><circle cx="12" cy="13" r="3.5"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7.5"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  out: '<path d="M14 4h5a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-5"/><path d="M15 12H4m4-4-4 4 4 4"/>',
  sliders:
    '<path d="M4 7h10m4 0h2M4 17h2m4 0h10"/><path d="M18 7a2 2 0 1 1-4 0 2 2 0 1 1 4 0M10 17a2 2 0 1 1-4 0 2 2 0 1 1 4 0"/>',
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
    } catch {
      /* the opener's refusal is not the person's problem */
    }
    return;
  }
  globalThis.open(target, '_blank', 'noopener');
}

let toastTimer = null;

/** Controls a person types into; buttons and file choosers are not among them. */
const TYPING =
  'input:not([type="button"]):not([type="submit"]):not([type="reset"]):not([type="file"]):not([type="checkbox"]):not([type="radio"]), textarea, select, [contenteditable="true"]';

/**
 * A toast never hides the field being typed in: while a field in the lower half of the
 * window has the focus, the toast shows at the top instead, clear of it even when what is
 * around the field moves meanwhile; the field left, the toast goes back down.
 */
function clearOfTyping(el) {
  const field = document.activeElement;
  const typing = field && field !== document.body && typeof field.matches === 'function' && field.matches(TYPING);
  if (!typing) {
    el.removeAttribute('data-place');
    return;
  }
  const f = field.getBoundingClientRect();
  if ((f.top + f.bottom) / 2 > globalThis.innerHeight / 2) el.dataset.place = 'top';
  else el.removeAttribute('data-place');
}

/**
 * The toasts' live region. A screen reader reads only what changes in a region that was
 * already there, so it is put in place, empty, as the page starts, not with the first toast.
 */
function toastRegion() {
  let el = document.getElementById('toast');
  if (el) return el;
  el = document.createElement('div');
  el.id = 'toast';
  el.className = 'toast';
  el.setAttribute('role', 'status');
  document.body.appendChild(el);
  document.addEventListener('focusin', () => {
    if (el.classList.contains('show')) clearOfTyping(el);
  });
  return el;
}

if (typeof document !== 'undefined' && document.body) toastRegion();

export function toast(message, kind = '') {
  const el = toastRegion();
  el.className = kind ? `toast show ${kind}` : 'toast show';
  el.textContent = message;
  clearOfTyping(el);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.className = 'toast';
  }, 4200);
}

/**
 * Runs `fn` with `control` (when given) disabled and showing a spinner in place of its
 * content; answers or fails as `fn` does. The control's own nodes are set aside, not copied,
 * so a file input inside keeps its handlers; a control gone meanwhile is left alone.
 */
export async function spinning(control, fn) {
  if (!control) return fn();
  const kept = Array.from(control.childNodes);
  // While only the spinner shows, the control keeps its name for screen readers and says it is busy.
  const label = control.getAttribute('aria-label');
  const name = label || control.textContent.trim();
  if (name) control.setAttribute('aria-label', name);
  control.setAttribute('aria-busy', 'true');
  control.disabled = true;
  const spin = document.createElement('span');
  spin.className = 'spin';
  spin.setAttribute('aria-hidden', 'true');
  control.replaceChildren(spin);
  try {
    return await fn();
  } finally {
    if (control.isConnected) {
      control.disabled = false;
      control.removeAttribute('aria-busy');
      if (label == null) control.removeAttribute('aria-label');
      control.replaceChildren(...kept);
    }
  }
}

/** The phone's position, or null on any failure. */
export function locate() {
  const geo = globalThis.navigator && globalThis.navigator.geolocation;
  if (!geo) return Promise.resolve(null);
  return new Promise((resolve) => {
    try {
      geo.getCurrentPosition(
        (pos) =>
          resolve({ latitude: pos.coords.latitude, longitude: pos.coords.longitude, accuracy: pos.coords.accuracy }),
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
