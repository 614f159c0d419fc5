// The page's Web Storage: one place that adds the prefix, reads and writes JSON, and
// keeps storage faults from the person.

/** Web Storage under the "nvt." prefix. Storage faults never reach the person. */
export const store = {
  get(k) {
    try {
      const text = globalThis.localStorage.getItem('nvt.' + k);
      return text == null ? null : JSON.parse(text);
    } catch {
      return null;
    }
  },
  set(k, v) {
    try {
      globalThis.localStorage.setItem('nvt.' + k, JSON.stringify(v));
    } catch {
      /* the value lives in memory only, for this run */
    }
  },
  del(k) {
    try {
      globalThis.localStorage.removeItem('nvt.' + k);
    } catch {
      /* nothing to do */
    }
  },
};
