// The shape of a screen: `load` fetches what the screen shows (in parallel where nothing
// waits on another answer; a failure of what it cannot do without shows the router's error
// screen), `draw` turns it into markup, and `actions` names the handlers that the controls'
// `data-action` attributes call, each press through the one busy guard.

import { wireActions } from './busy.js';

/**
 * @template T
 * @param {{
 *   load: (params: Record<string,string>) => Promise<T>,
 *   draw: (data: T, params: Record<string,string>) => object,
 *   actions?: (data: T, params: Record<string,string>) => Record<string, (el: HTMLElement, e: Event) => unknown>,
 *   mount?: (root: HTMLElement, data: T, params: Record<string,string>) => void,
 * }} parts
 * @returns {(params: Record<string,string>) => Promise<{html: object, mount: (root: HTMLElement) => void}>}
 */
export function screen({ load, draw, actions, mount }) {
  return async (params) => {
    const data = await load(params);
    return {
      html: draw(data, params),
      mount: (root) => {
        if (actions) wireActions(root, actions(data, params));
        if (mount) mount(root, data, params);
      },
    };
  };
}
