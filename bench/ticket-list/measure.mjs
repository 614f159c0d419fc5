// The measurement itself, run inside the page (Chromium or the app's own web view): the
// ticket queue drawn from tickets already in hand, the way its screen draws it, into the
// app's root element. Both runners hand this function's text to the page, so it must not
// use anything from its module scope.
//
// Each draw is taken twice in turn: as shipped, and with every row laid out and painted
// in full, as before the rows skipped what is off screen (`content-visibility` turned off
// by one added rule), so the two figures come from the same run and the same load.
/* global document, requestAnimationFrame */

/**
 * @param {number[]} sizes ticket counts to draw
 * @param {number} runs timed draws per count and way (after a few untimed ones)
 * @returns {Promise<object>} per way and count: median ms to the markup built, to the list
 *   in the document, laid out, and painted (the work of the next frame added, not the
 *   wait for it), and the mean of a batch of back-to-back draws laid out; plus the
 *   timer's step
 */
export async function measureList(sizes, runs) {
  const [{ queueBody }, { page }, { setMarkup }, { createDemo }] = await Promise.all([
    import('/screens/tickets.js'),
    import('/lib/frame.js'),
    import('/lib/html.js'),
    import('/demo.js'),
  ]);
  const sample = createDemo().data.tickets;
  const ticketsOf = (n) =>
    Array.from({ length: n }, (_, i) => {
      const t = sample[i % sample.length];
      return { ...t, id: `b${i}`, ticketNumber: `T-${3000 + i}`, subject: `${t.subject} (${i})` };
    });
  const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const mid = s.length >> 1;
    return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
  };
  const pause = () => new Promise((resolve) => setTimeout(resolve, 0));
  // The frame's own work: from its animation callbacks (its start) to the first task after it.
  // A frame that never comes (an engine that stops drawing a window it thinks unseen)
  // counts as missed rather than stopping the run.
  let missed = 0;
  const nextFrame = () =>
    new Promise((resolve) => {
      const late = setTimeout(() => {
        missed += 1;
        resolve(0);
      }, 2000);
      requestAnimationFrame(() => {
        clearTimeout(late);
        const start = performance.now();
        setTimeout(() => resolve(performance.now() - start), 0);
      });
    });
  const root = document.getElementById('app');
  const build = (list) => page({ title: 'Tickets', tab: 'tickets', body: queueBody(list, 'open') });
  const clear = () => {
    setMarkup(root, '');
    void root.offsetHeight;
  };
  const before = document.createElement('style');
  before.textContent = '.card.list > a.row { content-visibility: visible !important; }';
  const ways = {
    shipped: () => before.remove(),
    before: () => document.head.append(before),
  };

  // The smallest step the page's clock takes: engines coarsen it, which bounds what a single draw can show.
  let step = Infinity;
  for (let i = 0, last = performance.now(); i < 200000 && step === Infinity; i++) {
    const now = performance.now();
    if (now > last) step = now - last;
    last = now;
  }

  const WARM = 5;
  const BATCH = 20;
  const out = { timerStepMs: step, ways: {} };
  for (const way of Object.keys(ways)) out.ways[way] = {};
  for (const n of sizes) {
    const list = ticketsOf(n);
    const times = {};
    for (const way of Object.keys(ways)) times[way] = { built: [], inDocument: [], laidOut: [], painted: [] };
    for (let r = 0; r < WARM + runs; r++) {
      // Which way goes first alternates, so neither always follows the other's garbage.
      const order = r % 2 ? ['shipped', 'before'] : ['before', 'shipped'];
      for (const way of order) {
        ways[way]();
        clear();
        await nextFrame();
        await pause();
        const t0 = performance.now();
        const markup = build(list);
        const t1 = performance.now();
        setMarkup(root, markup);
        const t2 = performance.now();
        void root.offsetHeight;
        const t3 = performance.now();
        const frame = await nextFrame();
        if (r >= WARM) {
          const tt = times[way];
          tt.built.push(t1 - t0);
          tt.inDocument.push(t2 - t0);
          tt.laidOut.push(t3 - t0);
          tt.painted.push(t3 - t0 + frame);
        }
        if (root.querySelectorAll('.card.list > a.row').length !== n) throw new Error(`expected ${n} rows`);
      }
    }
    for (const way of Object.keys(ways)) {
      ways[way]();
      clear();
      await pause();
      const b0 = performance.now();
      for (let i = 0; i < BATCH; i++) {
        setMarkup(root, build(list));
        void root.offsetHeight;
      }
      const tt = times[way];
      out.ways[way][n] = {
        builtMs: median(tt.built),
        inDocumentMs: median(tt.inDocument),
        laidOutMs: median(tt.laidOut),
        paintedMs: median(tt.painted),
        batchMeanMs: (performance.now() - b0) / BATCH,
        runs,
      };
    }
  }
  ways.shipped();
  clear();
  out.missedFrames = missed;
  return out;
}
