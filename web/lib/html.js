// Markup is built as text through one tag, `html`, which escapes every interpolated
// value unless it is already markup: a fragment made by `html` itself or one marked with
// `trusted` (the icon drawings, the app's own constant markup). So a service value can
// never become markup by someone forgetting to escape it.

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Escapes any value for use in markup text or a quoted attribute. */
export function h(v) {
  return v == null ? '' : String(v).replace(/[&<>"']/g, (c) => ESC[c]);
}

/** Markup that is already safe to insert as it is. */
class Markup {
  /** @param {string} text */
  constructor(text) {
    this.text = text;
  }

  toString() {
    return this.text;
  }
}

/**
 * Marks text as markup the app wrote itself. Never pass anything that came from the
 * service or the person through here.
 * @param {string} text
 */
export function trusted(text) {
  return new Markup(String(text));
}

export function isMarkup(v) {
  return v instanceof Markup;
}

// null, undefined and false draw nothing, so `${cond && html`…`}` reads naturally;
// arrays draw each item in turn; 0 and '' are values like any other.
function part(v) {
  if (v == null || v === false) return '';
  if (v instanceof Markup) return v.text;
  if (Array.isArray(v)) return v.map(part).join('');
  return h(v);
}

// A template may span lines. A line break in its own text, with the indentation after it,
// is dropped next to a tag or a value, and is one space elsewhere (between attributes,
// inside running text): the markup comes out as if written on one line.
const LAYOUT = /\n\s*/g;
const cache = new WeakMap();

function joinLines(text) {
  return text.replace(LAYOUT, (gap, at) => {
    const end = at + gap.length;
    const edge = at === 0 || end === text.length || text[at - 1] === '>' || text[end] === '<';
    return edge ? '' : ' ';
  });
}

function layout(strings) {
  let parts = cache.get(strings);
  if (!parts) {
    parts = strings.map(joinLines);
    cache.set(strings, parts);
  }
  return parts;
}

/** Tagged template: `html\`<b>${name}</b>\`` escapes `name` and answers markup. */
export function html(strings, ...values) {
  const parts = layout(strings);
  let text = parts[0];
  for (let i = 0; i < values.length; i++) text += part(values[i]) + parts[i + 1];
  return new Markup(text);
}

/**
 * Replaces an element's content in one step. A fragment is inserted as markup; any other
 * value, a plain string included, is inserted as text.
 */
export function setMarkup(el, v) {
  el.innerHTML = part(v);
}
