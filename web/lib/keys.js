// The page's keyboard shortcuts, in one table that the "?" dialog shows as it is: the find
// palette, the tabs by number, moving through lists. Back (Alt+Left) is the host's and
// Ctrl+Enter the sheet's own; they are listed here so the person finds them in one place.

import { html, setMarkup } from './html.js';
import { t } from './lang.js';
import { go } from './router.js';
import { me, myTabs } from './session.js';
import { focusKeeper, trapFocus } from './sheet.js';

/** What the "?" dialog lists, in its order: the keys and the catalogue key of what they do. */
export const SHORTCUTS = [
  ['Ctrl+K', 'palette.find'],
  ['/', 'keys.slash'],
  ['Alt+1 … Alt+5', 'keys.tabs'],
  ['Alt+Left', 'frame.back'],
  ['↑ ↓', 'keys.list'],
  ['Ctrl+Enter', 'keys.confirm'],
  ['Escape', 'keys.escape'],
  ['?', 'keys.help'],
];

/** Whether keys typed now go into a field (so "/" and "?" are text, not shortcuts). */
function typing(el) {
  if (!el || el === document.body) return false;
  if (el.isContentEditable) return true;
  if (el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
  if (el.tagName !== 'INPUT') return false;
  return !['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'range', 'color'].includes(el.type);
}

const dialogOpen = () => document.querySelector('.sheet-backdrop') !== null;

function openShortcuts() {
  const giveBack = focusKeeper();
  const backdrop = document.createElement('div');
  backdrop.className = 'sheet-backdrop';
  setMarkup(
    backdrop,
    html`
    <div class="sheet keys-sheet" role="dialog" aria-modal="true" aria-labelledby="keys-t">
      <h2 id="keys-t">${t('keys.title')}</h2>
      <dl class="keys">
        ${SHORTCUTS.map(([keys, what]) => html`<div><dt><kbd>${keys}</kbd></dt><dd>${t(what)}</dd></div>`)}
      </dl>
      <div class="row2"><button class="btn" type="button" data-r="0">${t('keys.close')}</button></div>
    </div>`,
  );
  const box = backdrop.firstElementChild;
  const close = () => {
    if (!backdrop.isConnected) return;
    backdrop.remove();
    giveBack();
  };
  backdrop.addEventListener('click', (e) => {
    if (e.target === backdrop || (e.target.closest && e.target.closest('[data-r="0"]'))) close();
  });
  backdrop.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
    } else {
      trapFocus(box, e);
    }
  });
  document.body.appendChild(backdrop);
  box.querySelector('button').focus();
}

/** The rows of the list a row belongs to, when `el` is such a row. */
function listRows(el) {
  const row = el && el.closest ? el.closest('.list > .row') : null;
  if (!row || !row.matches('a, button')) return null;
  const rows = Array.from(row.parentElement.children).filter((r) => r.matches('a.row, button.row'));
  return { row, rows };
}

function moveInList(e) {
  const found = listRows(e.target);
  if (!found) return false;
  const { row, rows } = found;
  const at = rows.indexOf(row);
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: rows.length - 1 }[e.key];
  if (to == null) return false;
  e.preventDefault();
  if (to >= 0 && to < rows.length) rows[to].focus();
  return true;
}

function onKey(e) {
  if (e.defaultPrevented || e.isComposing) return;
  const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
  if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && (e.key === 'k' || e.key === 'K')) {
    e.preventDefault();
    if (me && !dialogOpen()) openFind();
    return;
  }
  if (e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && /^(Digit|Numpad)[1-9]$/.test(e.code)) {
    const tab = myTabs()[Number(e.code.slice(-1)) - 1];
    if (!me || !tab) return;
    e.preventDefault();
    if (!dialogOpen()) go('#/' + tab.id);
    return;
  }
  if (plain && (e.key === 'ArrowDown' || e.key === 'ArrowUp' || e.key === 'Home' || e.key === 'End')) {
    moveInList(e);
    return;
  }
  if (!plain || typing(e.target) || dialogOpen()) return;
  if (e.key === '/' && me) {
    e.preventDefault();
    openFind();
  } else if (e.key === '?') {
    e.preventDefault();
    openShortcuts();
  }
}

// The palette's code comes with its first use, so the first screen does not wait for it.
function openFind() {
  import('./palette.js').then(
    (m) => m.openPalette(),
    () => {},
  );
}

/** Listens for the shortcuts on the whole document. */
export function startKeys() {
  document.addEventListener('keydown', onKey);
}
