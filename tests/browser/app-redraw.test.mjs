// A redraw in place (after actions went in the background) never overtakes a full draw
// already on its way: the full draw shows the screen as the action left it, and text the
// action took (a sent note) is not typed back into its field.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, openApp, acmeService, acmeSession, envelope, gate, TECH } from './app-helpers.mjs';

let session;
before(async () => {
  session = await startSession();
});
after(async () => {
  await session.close();
});

const ticket = (comments) => ({
  id: 'k1',
  ticketNumber: 'T-1',
  subject: 'Fibre cut',
  status: 'ACKNOWLEDGED',
  assignedToName: 'Ann Tech',
  comments,
  attachments: [],
});

test('a redraw in place started during a full draw yields to it: a sent note is not typed back', async () => {
  let comments = [];
  let held = null;
  const service = acmeService({
    'GET /api/tickets/k1': async () => {
      // Only the first read after the note is held: the full draw's.
      const mine = held;
      held = null;
      if (mine) await mine.promise;
      return envelope(ticket(comments));
    },
  });
  const { page, context, errors } = await openApp(session, {
    hash: '#/ticket?id=k1',
    storage: { 'nvt.session': acmeSession({ perms: TECH }) },
    service,
  });
  try {
    await page.waitForSelector('main .headline');
    // Typed without input events, so no draft is kept: the send this stands for drops it.
    await page.$eval('#cf input[name="body"]', (i) => {
      i.value = 'Splice redone';
    });
    // The note is taken: the screen's full draw waits for its read...
    comments = [{ id: 'c1', authorName: 'Ann Tech', body: 'Splice redone', createdAt: '2026-01-01T10:00:00' }];
    const gated = gate();
    held = gated;
    const drawing = page.evaluate(async () => (await import('/lib/router.js')).render());
    // ...while a background send asks for a redraw in place, which is answered at once.
    await page.evaluate(async () => (await import('/lib/router.js')).refresh());
    gated.open();
    await drawing;
    await page.waitForFunction(() => document.querySelector('main .comment'));
    assert.equal(await page.$eval('#cf input[name="body"]', (i) => i.value), '');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
