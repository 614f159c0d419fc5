// The measurement itself, run inside the page (Chromium or the app's own web view): each
// list drawn from rows already in hand, through the function its own screen draws it
// with, into the app's root element inside the screen's frame. Both runners hand this
// function's text to the page, so it must not use anything from its module scope.
//
// The lists: the ticket queue, the customer search results, the Sales screen's open leads
// and the requests waiting for approval, their rows made from the demo company's sample
// data. Each draw is taken twice in turn: as shipped, and with every row laid out and
// painted in full, as before the rows skipped what is off screen (`content-visibility`
// turned off by one added rule), so the two figures come from the same run and the same
// load.
/* global document, requestAnimationFrame */

/**
 * @param {string[]} names lists to draw: tickets, customers, leads, approvals
 * @param {number[]} sizes row counts to draw
 * @param {number} runs timed draws per list, count and way (after a few untimed ones)
 * @returns {Promise<object>} per list, way and count: median ms to the markup built, to
 *   the list in the document, laid out, and painted (the work of the next frame added, not
 *   the wait for it), and the mean of a batch of back-to-back draws laid out; plus the
 *   timer's step
 */
export async function measureList(names, sizes, runs) {
  const [
    { queueBody },
    { resultsList },
    { leadsList },
    { approvalsBody },
    { page },
    { html, setMarkup },
    { createDemo },
  ] = await Promise.all([
    import('/screens/tickets.js'),
    import('/screens/customers.js'),
    import('/screens/sales.js'),
    import('/screens/admin.js'),
    import('/lib/frame.js'),
    import('/lib/html.js'),
    import('/demo.js'),
  ]);
  const { data } = createDemo();
  // n rows cycling through the sample ones, each with its own id and a distinct name.
  const rowsOf = (sample, n, vary) =>
    Array.from({ length: n }, (_, i) => ({ ...sample[i % sample.length], ...vary(sample[i % sample.length], i) }));
  const LISTS = {
    tickets: {
      rows: (n) =>
        rowsOf(data.tickets, n, (t, i) => ({
          id: `b${i}`,
          ticketNumber: `T-${3000 + i}`,
          subject: `${t.subject} (${i})`,
        })),
      build: (list) => page({ title: 'Tickets', tab: 'tickets', body: queueBody(list, 'open') }),
      rowSelector: '.card.list > a.row',
    },
    customers: {
      rows: (n) =>
        rowsOf(data.subscribers, n, (s, i) => ({
          id: `s-b${i}`,
          fullName: `${s.fullName} (${i})`,
          accountNumber: `SF${String(2000 + i).padStart(4, '0')}`,
        })),
      // The search field above the results is the screen's own and drawn once; the
      // results are what each search draws again.
      build: (list) =>
        page({ title: 'Customers', tab: 'customers', body: html`<div id="res">${resultsList(list)}</div>` }),
      rowSelector: '.card.list > a.row',
    },
    leads: {
      rows: (n) => rowsOf(data.leads, n, (l, i) => ({ id: `l-b${i}`, fullName: `${l.fullName} (${i})` })),
      build: (list) => page({ title: 'Sales', tab: 'sales', body: leadsList(list) }),
      rowSelector: '.card.list > button.row',
    },
    approvals: {
      rows: (n) => rowsOf(data.approvals, n, (a, i) => ({ id: `a-b${i}`, targetLabel: `${a.targetLabel} (${i})` })),
      build: (list) => page({ title: 'Waiting for approval', back: '#/admin', body: approvalsBody(list) }),
      rowSelector: 'main > .card.stack',
    },
  };
  // Every row laid out and painted in full, whether on screen or not.
  const before = document.createElement('style');
  before.textContent = `${Object.values(LISTS)
    .map((l) => l.rowSelector)
    .join(', ')} { content-visibility: visible !important; }`;
  const ways = {
    shipped: () => before.remove(),
    before: () => document.head.append(before),
  };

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
  const out = { timerStepMs: step, lists: {} };
  for (const name of names) {
    const { rows, build, rowSelector } = LISTS[name];
    const result = {};
    for (const way of Object.keys(ways)) result[way] = {};
    for (const n of sizes) {
      const list = rows(n);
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
          const drawn = root.querySelectorAll(rowSelector).length;
          if (drawn !== n) throw new Error(`${name}: expected ${n} rows, drew ${drawn}`);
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
        result[way][n] = {
          builtMs: median(tt.built),
          inDocumentMs: median(tt.inDocument),
          laidOutMs: median(tt.laidOut),
          paintedMs: median(tt.painted),
          batchMeanMs: (performance.now() - b0) / BATCH,
          runs,
        };
      }
    }
    out.lists[name] = result;
  }
  ways.shipped();
  clear();

  // The times the leads and the requests show, formatted by the kept formatters as
  // shipped, and by a formatter made for each one as before (what drawing those lists
  // spent most of its markup time on). Both must read the same.
  const [{ fmtTime, parseDate }, { locale }] = await Promise.all([import('/lib/format.js'), import('/lib/lang.js')]);
  const madeEachTime = (text) => {
    const d = parseDate(text);
    if (!d || Number.isNaN(d.getTime())) return '';
    return d.toDateString() === new Date().toDateString()
      ? d.toLocaleTimeString(locale(), { hour: '2-digit', minute: '2-digit' })
      : d.toLocaleDateString(locale(), { day: 'numeric', month: 'short' });
  };
  const times = [
    ...LISTS.leads.rows(sizes.at(-1)).map((l) => l.nextFollowUpAt),
    ...LISTS.approvals.rows(sizes.at(-1)).map((a) => a.createdAt),
  ];
  const formatting = { shipped: [], before: [] };
  for (let r = 0; r < WARM + runs; r++) {
    for (const [way, format] of [
      ['shipped', fmtTime],
      ['before', madeEachTime],
    ]) {
      const t0 = performance.now();
      const shown = times.map(format);
      if (r >= WARM) formatting[way].push(performance.now() - t0);
      if (r === 0) out[`shown${way}`] = shown.join('|');
    }
  }
  if (out.shownshipped !== out.shownbefore) throw new Error('the kept formatters read differently');
  delete out.shownshipped;
  delete out.shownbefore;
  out.formatting = { count: times.length, shippedMs: median(formatting.shipped), beforeMs: median(formatting.before) };
  out.missedFrames = missed;
  return out;
}
