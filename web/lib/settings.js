// The settings sheet, opened from the header. Each part of the app that has something to
// set adds a section: its fields (read when the sheet opens) and what to keep when the
// person saves. Settings belong to the person signed in, except the language, which is
// the computer's choice as on the sign-in screen and takes effect at once.

import { DEMO_CODE } from '../api.js';
import { KINDS, kindName, switchedOn } from '../rules/notify.js';
import { html, setMarkup } from './html.js';
import { LANGUAGES, language, setLanguage, t } from './lang.js';
import { me } from './session.js';
import { sheet } from './sheet.js';
import { toast } from './ui.js';
import { keepSettings, readSettings, rights } from './watcher.js';

const onOff = () => [
  ['on', t('settings.on')],
  ['off', t('settings.off')],
];

/**
 * A part of the sheet.
 * @typedef {object} SettingsSection
 * @property {string} id
 * @property {() => import('./sheet.js').SheetField[]} fields the fields to show now; none hides the section
 * @property {(answer: Record<string,string>) => void} keep keeps this section's fields of the answer
 */

/** @type {SettingsSection[]} */
const sections = [];

/** Adds a section to the sheet, after those added before. */
export function addSection(section) {
  if (!sections.some((s) => s.id === section.id)) sections.push(section);
}

// Desktop notices: a switch for each kind the person may hear of.
addSection({
  id: 'notify',
  fields() {
    const settings = readSettings();
    const may = rights();
    const kinds = KINDS.filter((k) => may[k.may]).map((k) => ({
      name: `notify.${k.id}`,
      label: t('settings.notify', { kind: kindName(k.id) }),
      options: onOff(),
      value: switchedOn(k.id, settings) ? 'on' : 'off',
    }));
    // The demo's data never changes by itself; a person trying the app may still want to see how it works.
    const demo =
      me && me.tenant === DEMO_CODE
        ? [
            {
              name: 'notify.demo',
              label: t('settings.notifyDemo'),
              options: onOff(),
              value: settings.demo === true ? 'on' : 'off',
            },
          ]
        : [];
    return kinds.length ? [...demo, ...kinds] : [];
  },
  keep(answer) {
    const settings = readSettings();
    for (const [name, value] of Object.entries(answer)) {
      if (!name.startsWith('notify.')) continue;
      settings[name.slice('notify.'.length)] = value === 'on';
    }
    keepSettings(settings);
  },
});

// The language switch, the same choice as on the sign-in screen: each language in its own
// name, so a person who cannot read the current one still finds theirs.
function languageSwitch() {
  const here = language();
  return html`<div class="field" role="group" aria-labelledby="settings-lang">
    <span id="settings-lang">${t('login.language')}</span>
    <div class="lang-switch">
      ${Object.entries(LANGUAGES).map(
        ([code, { name }]) =>
          html`<button class="btn link" type="button" lang="${code}" data-lang="${code}" aria-pressed="${String(code === here)}">${name}</button>`,
      )}
    </div>
  </div>`;
}

/**
 * Puts the language switch into the open sheet `form`. A switch closes the sheet and
 * calls `reopen` with what the fields hold, so that it opens again in the new language
 * as it was left, while the screen behind draws itself again in place.
 */
function addLanguageSwitch(form, fields, reopen) {
  const box = document.createElement('div');
  setMarkup(box, languageSwitch());
  const part = box.firstElementChild;
  form.querySelector('label.field, .row2').before(part);
  for (const button of part.querySelectorAll('[data-lang]')) {
    button.addEventListener('click', () => {
      const code = button.dataset.lang;
      if (code === language()) return;
      const typed = {};
      for (const f of fields) {
        const control = form.elements.namedItem(f.name);
        if (control) typed[f.name] = String(control.value);
      }
      setLanguage(code);
      reopen(typed, code);
      form.querySelector('[data-r="0"]').click();
    });
  }
}

/**
 * Opens the settings sheet for the person signed in; `typed` fills the fields as they
 * were left, and `focusLanguage` takes focus to that language's button.
 */
export async function openSettings(typed = null, focusLanguage = null) {
  if (!me) return;
  const shown = sections.map((s) => ({ s, fields: s.fields() })).filter((x) => x.fields.length);
  const fields = shown
    .flatMap((x) => x.fields)
    .map((f) => (typed && typeof typed[f.name] === 'string' ? { ...f, value: typed[f.name] } : f));
  let again = null;
  const asked = sheet({
    title: t('settings.title'),
    text: fields.length ? t('settings.text') : t('settings.nothing'),
    ok: t('settings.save'),
    fields,
  });
  // The sheet is in the document as soon as it is asked for.
  const open = [...document.querySelectorAll('.sheet-backdrop .sheet')].pop();
  if (open) {
    addLanguageSwitch(open, fields, (left, code) => {
      again = { left, code };
    });
    if (focusLanguage) open.querySelector(`[data-lang="${focusLanguage}"]`)?.focus();
  }
  const answer = await asked;
  if (again) {
    openSettings(again.left, again.code);
    return;
  }
  if (!answer || answer === true) return;
  for (const { s } of shown) s.keep(answer);
  toast(t('settings.saved'));
}
