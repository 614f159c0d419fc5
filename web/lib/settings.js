// The settings sheet, opened from the header. Each part of the app that has something to
// set adds a section: its fields (read when the sheet opens) and what to keep when the
// person saves. Settings belong to the person signed in.

import { DEMO_CODE } from '../api.js';
import { KINDS, switchedOn } from '../rules/notify.js';
import { me } from './session.js';
import { sheet } from './sheet.js';
import { toast } from './ui.js';
import { keepSettings, readSettings, rights } from './watcher.js';

const ON_OFF = [
  ['on', 'On'],
  ['off', 'Off'],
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
      label: `Notify: ${k.label}`,
      options: ON_OFF,
      value: switchedOn(k.id, settings) ? 'on' : 'off',
    }));
    // The demo's data never changes by itself; a person trying the app may still want to see how it works.
    const demo =
      me && me.tenant === DEMO_CODE
        ? [
            {
              name: 'notify.demo',
              label: 'Notify in the demo',
              options: ON_OFF,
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

/** Opens the settings sheet for the person signed in. */
export async function openSettings() {
  if (!me) return;
  const shown = sections.map((s) => ({ s, fields: s.fields() })).filter((x) => x.fields.length);
  const fields = shown.flatMap((x) => x.fields);
  const answer = await sheet({
    title: 'Settings',
    text: fields.length
      ? 'Desktop notifications tell you what needs you while the app is in the background.'
      : 'Nothing to set for you yet.',
    ok: 'Save',
    fields,
  });
  if (!answer || answer === true) return;
  for (const { s } of shown) s.keep(answer);
  toast('Settings saved.');
}
