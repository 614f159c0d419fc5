// The desk by keyboard alone in the running window: a support agent signs in to the demo,
// finds a customer by phone, sends an M-Pesa prompt, opens a ticket by its number and
// assigns it, every step as key presses (WebDriver key actions), never a click.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRun } from './harness.mjs';

let run;
let app;
before(async () => {
  run = await startRun();
  app = await run.launch();
});
after(async () => {
  await run?.close();
});

// WebDriver's codes for the keys that are not characters.
const KEY = { Control: '\uE009', Shift: '\uE008', Tab: '\uE004', Enter: '\uE007', ArrowDown: '\uE015' };

/** Presses the keys of `chord` together (names from KEY, or single characters), then lets them go. */
async function press(...chord) {
  const codes = chord.map((k) => KEY[k] ?? k);
  await app.cmd('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          ...codes.map((value) => ({ type: 'keyDown', value })),
          ...codes.reverse().map((value) => ({ type: 'keyUp', value })),
        ],
      },
    ],
  });
}

/** Types `text` one key at a time into whatever has focus. */
async function typeKeys(text) {
  for (const c of text) await press(c);
}

/** Presses Tab until `selector` has focus. */
async function tabTo(selector) {
  for (let i = 0; i < 60; i++) {
    if (await app.run('return document.activeElement.matches(arguments[0]);', selector)) return;
    await press('Tab');
  }
  assert.fail(`Tab never reached ${selector}`);
}

test('a support agent works from the keyboard alone', async () => {
  await app.until("document.querySelector('#demo')", 'the sign-in screen');
  const mark = run.requests.length;
  await tabTo('#demo');
  await press('Enter');
  await app.until("document.activeElement.matches('.sheet select[name=role]')", 'the role sheet');
  // The roles in the demo's order: admin, tech, support.
  await press('ArrowDown');
  await press('ArrowDown');
  assert.equal(await app.run("return document.querySelector('.sheet select[name=role]').value;"), 'support');
  await press('Control', 'Enter');
  await app.until("document.querySelector('nav.tabs a.on')", 'the first tab');

  await press('Control', 'k');
  await app.until("document.activeElement.id === 'pal-q'", 'the palette');
  await typeKeys('0712345789');
  await app.until("document.querySelector('#pal-list').textContent.includes('Joy Wairimu')", 'the customer found');
  await press('Enter');
  await app.until("document.querySelector('#stk')", 'the customer screen');
  assert.equal(await app.run('return location.hash;'), '#/customer?id=s-1002');

  await tabTo('#stk');
  await press('Enter');
  await app.until("document.activeElement.matches('.sheet input[name=amount]')", 'the prompt sheet');
  await typeKeys('500');
  await press('Control', 'Enter');
  await app.until("(document.querySelector('#toast')?.textContent || '').startsWith('Prompt sent.')", 'the prompt');

  await press('Control', 'k');
  await app.until("document.activeElement.id === 'pal-q'", 'the palette again');
  await typeKeys('T-2290');
  await app.until(
    "/T-2290/.test(document.querySelector('#pal-list [aria-selected=true]')?.textContent)",
    'the ticket found',
  );
  await press('Enter');
  await app.until("document.querySelector('#assign')", 'the ticket screen');
  assert.equal(await app.run('return location.hash;'), '#/ticket?id=t2');
  await tabTo('#assign');
  await press('Enter');
  await app.until("document.activeElement.matches('.sheet select[name=u]')", 'the assign sheet');
  await press('Control', 'Enter');
  await app.until("document.querySelector('#toast')?.textContent === 'Assigned.'", 'the assignment');
  assert.equal(await app.run("return document.querySelector('.sheet');"), null);
  assert.equal(run.requests.length, mark, 'the demo never reaches the service');
});
