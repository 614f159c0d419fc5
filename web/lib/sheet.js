// The bottom sheet, the app's only dialog. A sheet may check what was typed (`validate`)
// and may do its work while it is still open (`action`): a refused input or a refused
// action keeps the sheet open with everything typed, and says why beside the field, in
// words a screen reader announces. The sheet closes only once its work is done.

import { isSignedOut } from '../api.js';
import { guard } from './busy.js';
import { dropDraft, keepDraft, readDraft } from './drafts.js';
import { handleError } from './errors.js';
import { html, setMarkup, trusted } from './html.js';
import { LANGUAGE_CHANGED, t } from './lang.js';
import { spinning, toast } from './ui.js';

/**
 * One field of a sheet.
 * @typedef {object} SheetField
 * @property {string} name
 * @property {string} label
 * @property {string} [value]
 * @property {[string, string][]} [options] value and label of each choice
 * @property {boolean} [multiline]
 * @property {boolean} [required]
 * @property {string} [placeholder]
 * @property {string} [type]
 * @property {string} [inputmode]
 */

/**
 * Why an answer is refused: the field it concerns (absent for the sheet as a whole) and the message.
 * @typedef {{field?: string, message: string}} Refusal
 */

function sheetField(f) {
  const req = !!f.required && trusted(' required');
  let control;
  if (f.options) {
    const opts = f.options.map(
      ([value, text]) => html`<option value="${value}"${value === f.value && trusted(' selected')}>${text}</option>`,
    );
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

const MESSAGE_ID = 'sheet-msg';

/** Takes back a message shown earlier; the field is no longer marked. */
function clearMessage(form) {
  const old = form.querySelector('#' + MESSAGE_ID);
  if (old) old.remove();
  for (const c of form.querySelectorAll('[aria-invalid]')) {
    c.removeAttribute('aria-invalid');
    c.removeAttribute('aria-describedby');
  }
}

/**
 * Shows `refusal` in the sheet: under its field (the first field when it names none), or
 * above the buttons for a sheet without fields. The field keeps what was typed and gets focus.
 */
function showMessage(form, fields, refusal) {
  clearMessage(form);
  const name = refusal.field ?? (fields.length ? fields[0].name : null);
  const control = name != null ? form.elements.namedItem(name) : null;
  const note = document.createElement('p');
  note.id = MESSAGE_ID;
  note.className = 'field-msg';
  note.setAttribute('role', 'alert');
  note.textContent = refusal.message;
  if (control && control.closest) {
    control.closest('label').after(note);
    control.setAttribute('aria-invalid', 'true');
    control.setAttribute('aria-describedby', MESSAGE_ID);
    control.focus();
  } else {
    form.querySelector('.row2').before(note);
  }
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * Keeps Tab and Shift+Tab inside `box` (a dialog): past its last control focus goes to
 * its first, and back from the first to the last. Call from the box's keydown handler.
 */
export function trapFocus(box, e) {
  if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return;
  const all = Array.from(box.querySelectorAll(FOCUSABLE)).filter((c) => !c.closest('[hidden]'));
  if (!all.length) {
    e.preventDefault();
    return;
  }
  const at = all.indexOf(document.activeElement);
  if (e.shiftKey && at <= 0) {
    e.preventDefault();
    all[all.length - 1].focus();
  } else if (!e.shiftKey && (at < 0 || at === all.length - 1)) {
    e.preventDefault();
    all[0].focus();
  }
}

/**
 * What had focus before a dialog opened, and a function that gives it back once the
 * dialog is gone, unless something else took focus meanwhile (a new screen's heading).
 */
export function focusKeeper() {
  const before = document.activeElement;
  return () => {
    const now = document.activeElement;
    if (now && now !== document.body && now !== document.documentElement) return;
    if (before && before.isConnected && typeof before.focus === 'function') before.focus({ preventScroll: true });
  };
}

const asRefusal = (r) => (r == null || r === false || r === '' ? null : typeof r === 'string' ? { message: r } : r);

/**
 * A bottom sheet. Resolves to the trimmed field values (true without fields) once the
 * answer passed `validate` and `action` succeeded, or to null when cancelled.
 * - `validate(answer)`: null when the answer will do, else a message or a {field, message};
 * - `action(answer)`: the sheet's work, run with the confirm button busy. A failure keeps
 *   the sheet open with its message (and a toast, as for every action); a refused session
 *   signs out, which closes the sheet.
 * - `line(answer)`: what confirming will do, said in words as the person types (money
 *   actions say the amount and whom it concerns); empty while the answer says nothing yet.
 * - `draft`: the name under which what is typed is kept until sent, so a sheet closed
 *   unsent opens again as it was left (`keepDraft` also keeps it across a restart).
 * @param {{title: string, text?: string, ok?: string, danger?: boolean, fields?: SheetField[],
 *   draft?: string, keepDraft?: boolean,
 *   validate?: (answer: Record<string,string>|true) => string|Refusal|null|undefined,
 *   action?: (answer: Record<string,string>|true) => Promise<unknown>,
 *   line?: (answer: Record<string,string>|true) => string|null|undefined}} options
 */
export function sheet({
  title,
  text = '',
  ok,
  danger = false,
  fields = [],
  validate,
  action,
  line,
  draft,
  keepDraft: lasting = false,
} = {}) {
  // What differs from how the sheet first opens is the draft; a field left as it was is not.
  const first = Object.fromEntries(fields.map((f) => [f.name, String(f.value ?? '')]));
  const saved = draft ? readDraft(draft) : null;
  return new Promise((resolve) => {
    const backdrop = document.createElement('div');
    backdrop.className = 'sheet-backdrop';
    setMarkup(
      backdrop,
      html`
      <form class="sheet" role="dialog" aria-modal="true" aria-labelledby="sheet-t">
        <h2 id="sheet-t">${title}</h2>
        ${text && html`<p>${text}</p>`}
        ${fields.map(sheetField)}
        ${line && html`<output class="sheet-line" id="sheet-line" aria-live="polite"></output>`}
        <div class="row2">
          <button class="btn ghost" type="button" data-r="0">${t('sheet.cancel')}</button>
          <button class="btn${danger && trusted(' danger')}" type="submit">${ok ?? t('sheet.ok')}</button>
        </div>
      </form>`,
    );
    const form = backdrop.firstElementChild;
    // A draft left unsent fills the fields again, as they were left.
    for (const [name, value] of Object.entries(saved || {})) {
      const control = fields.some((f) => f.name === name) ? form.elements.namedItem(name) : null;
      if (control && typeof value === 'string') control.value = value;
    }
    const confirm = form.querySelector('button[type="submit"]');
    const cancel = form.querySelector('[data-r="0"]');
    // The sheet's own buttons follow a change of language while it is open (the settings
    // sheet's switch); the caller's texts are the caller's to change.
    const renamed = () => {
      cancel.textContent = t('sheet.cancel');
      if (ok == null && !confirm.disabled) confirm.textContent = t('sheet.ok');
    };
    globalThis.addEventListener(LANGUAGE_CHANGED, renamed);
    const giveBack = focusKeeper();
    let open = true;
    const close = (answer) => {
      if (!open) return;
      open = false;
      globalThis.removeEventListener(LANGUAGE_CHANGED, renamed);
      backdrop.remove();
      giveBack();
      if (draft && answer) dropDraft(draft);
      resolve(answer);
    };
    backdrop.addEventListener('click', (e) => {
      if (e.target === backdrop) close(null);
      else if (e.target.closest && e.target.closest('[data-r="0"]')) close(null);
    });
    backdrop.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close(null);
      } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.altKey) {
        // Ctrl+Enter confirms from any field, a multi-line one included.
        e.preventDefault();
        if (!confirm.disabled) form.requestSubmit(confirm);
      } else {
        trapFocus(form, e);
      }
    });

    // Spaces alone pass the browser's own required check but are no answer: emptied, the
    // field shows the browser's usual message and the sheet stays open.
    const read = () => {
      if (!fields.length) return true;
      const answer = {};
      for (const f of fields) {
        const control = form.elements.namedItem(f.name);
        answer[f.name] = control ? String(control.value).trim() : '';
        if (f.required && control && !answer[f.name]) {
          control.value = '';
          control.reportValidity();
          return null;
        }
      }
      return answer;
    };

    const submit = async () => {
      const answer = read();
      if (answer === null) return;
      const refused = asRefusal(validate ? validate(answer) : null);
      if (refused) {
        showMessage(form, fields, refused);
        toast(refused.message, 'bad');
        return;
      }
      clearMessage(form);
      if (!action) return close(answer);
      try {
        await spinning(confirm, () => action(answer));
        close(answer);
      } catch (e) {
        if (isSignedOut(e) || !open) {
          close(null);
          handleError(e);
          return;
        }
        const message = (e && e.message) || t('error.generic');
        showMessage(form, fields, { message });
        toast(message, 'bad');
      }
    };
    if (draft) {
      const remember = () => {
        if (!open) return;
        const typed = {};
        for (const f of fields) {
          const control = form.elements.namedItem(f.name);
          const value = control ? String(control.value) : '';
          if (value !== first[f.name]) typed[f.name] = value;
        }
        keepDraft(draft, typed, { keep: lasting });
      };
      form.addEventListener('input', remember);
      form.addEventListener('change', remember);
    }
    if (line) {
      const said = form.querySelector('#sheet-line');
      const say = () => {
        const answer = {};
        for (const f of fields) {
          const control = form.elements.namedItem(f.name);
          answer[f.name] = control ? String(control.value).trim() : '';
        }
        let words = '';
        try {
          words = line(fields.length ? answer : true) || '';
        } catch {
          /* no words until the answer reads */
        }
        if (said.textContent !== words) said.textContent = words;
      };
      form.addEventListener('input', say);
      form.addEventListener('change', say);
      say();
    }
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      // One press, one action: Enter pressed again while it runs does nothing.
      guard(form, submit);
    });
    document.body.appendChild(backdrop);
    (form.querySelector('input, textarea, select') || confirm).focus();
  });
}
