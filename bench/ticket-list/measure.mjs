// The measurement itself, run inside the page (Chromium or the app's own web view): the
// ticket queue drawn from tickets already in hand, the way its screen draws it, into the
// app's root element. Both runners hand this function's text to the page, so it must not
// use anything from its module scope.
/* global document */

/**
 * @param {number[]} sizes ticket counts to draw
 * @param {number} runs timed draws per count (after a few untimed ones)
 * @returns {Promise<object>} per count: median ms to the list in the document and to the
 *   list laid out, and the mean of a batch of back-to-back draws; plus the timer's step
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
  const root = document.getElementById('app');
  const draw = (list) => setMarkup(root, page({ title: 'Tickets', tab: 'tickets', body: queueBody(list, 'open') }));
  const clear = () => {
    setMarkup(root, '');
    void root.offsetHeight;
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
  const out = { timerStepMs: step, sizes: {} };
  for (const n of sizes) {
    const list = ticketsOf(n);
    const inDocument = [];
    const laidOut = [];
    for (let r = 0; r < WARM + runs; r++) {
      clear();
      await pause();
      const t0 = performance.now();
      draw(list);
      const t1 = performance.now();
      void root.offsetHeight;
      const t2 = performance.now();
      if (r >= WARM) {
        inDocument.push(t1 - t0);
        laidOut.push(t2 - t0);
      }
      if (root.querySelectorAll('.card.list > a.row').length !== n) throw new Error(`expected ${n} rows`);
    }
    clear();
    await pause();
    const b0 = performance.now();
    for (let i = 0; i < BATCH; i++) {
      draw(list);
      void root.offsetHeight;
    }
    const batchMean = (performance.now() - b0) / BATCH;
    out.sizes[n] = { inDocumentMs: median(inDocument), laidOutMs: median(laidOut), batchMeanMs: batchMean, runs };
  }
  clear();
  return out;
}
