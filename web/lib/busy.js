// Every action of every screen runs through here: one press runs one action (a second
// press while it runs does nothing), its control shows a spinner meanwhile, and a failure
// is reported, never thrown.

import { handleError } from './errors.js';
import { spinning } from './ui.js';

const running = new WeakSet();

/** Runs `fn` unless an action of the same control is still running; answers its result. */
export async function guard(control, fn) {
  if (control && running.has(control)) return undefined;
  if (control) running.add(control);
  try {
    return await fn();
  } finally {
    if (control) running.delete(control);
  }
}

/** Runs an action with its control showing a spinner; failures become toasts, never exceptions. */
export async function busy(control, fn) {
  try {
    return await spinning(control, fn);
  } catch (e) {
    try {
      handleError(e);
    } catch {
      /* reporting must not fail the caller */
    }
    return undefined;
  }
}

// A form acts when submitted, a field (the photo input) when it changes, anything else on a click.
const eventOf = (el) =>
  el.tagName === 'FORM' ? 'submit' : el.tagName === 'INPUT' || el.tagName === 'SELECT' ? 'change' : 'click';

/**
 * Wires the controls of the screen drawn in `root` that name an action in `data-action` to
 * the handler of that name, each press through `guard`. Handlers get the control and the
 * event. The listeners sit on the screen's own markup, so they go with it when the next
 * screen is drawn.
 * @param {HTMLElement} root
 * @param {Record<string, (el: HTMLElement, e: Event) => unknown>} handlers
 */
export function wireActions(root, handlers) {
  const screen = root.firstElementChild || root;
  for (const type of ['click', 'submit', 'change']) {
    screen.addEventListener(type, (e) => {
      const el = e.target.closest && e.target.closest('[data-action]');
      if (!el || !screen.contains(el) || eventOf(el) !== type) return;
      const fn = Object.hasOwn(handlers, el.dataset.action) ? handlers[el.dataset.action] : null;
      if (!fn) return;
      if (type === 'submit') e.preventDefault();
      guard(el, async () => {
        try {
          await fn(el, e);
        } catch (err) {
          handleError(err);
        }
      });
    });
  }
}
