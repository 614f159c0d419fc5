// The payment wait's words: whom it waits for, its running clock, and how it ended.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const { firstNameOf, clock, waitLine, waitEnd, paidAs } = await import(
  new URL('../../web/rules/customer.js', import.meta.url).href
);

test('the wait names the customer by the first word of the name', () => {
  for (const [c, name] of [
    [{ fullName: 'Lilian Moraa' }, 'Lilian'],
    [{ fullName: '  Felix   Otieno ' }, 'Felix'],
    [{ fullName: '', username: 'ann.w' }, 'ann.w'],
    [{}, 'the customer'],
    [null, 'the customer'],
  ]) {
    assert.equal(firstNameOf(c), name, JSON.stringify(c));
  }
  assert.equal(waitLine('Lilian'), 'Waiting for Lilian to enter their PIN…');
});

test('the clock reads minutes and two-digit seconds', () => {
  for (const [s, text] of [
    [0, '0:00'],
    [5.9, '0:05'],
    [35, '0:35'],
    [80, '1:20'],
    [-3, '0:00'],
    [NaN, '0:00'],
  ]) {
    assert.equal(clock(s), text, String(s));
  }
});

test('each end of the wait has its own line', () => {
  assert.deepEqual(waitEnd({ end: 'paid', amount: 1500, receipt: 'QK7H2XY' }), [
    'Paid: KES 1,500, receipt QK7H2XY.',
    'good',
  ]);
  assert.deepEqual(waitEnd({ end: 'paid', amount: 2000, receipt: '' }), ['Paid: KES 2,000.', 'good']);
  assert.deepEqual(waitEnd({ end: 'unpaid' }), ['Not paid yet. The customer can still pay from the prompt.', 'warn']);
  assert.deepEqual(waitEnd({ end: 'stopped' }), ['Stopped waiting. Not paid yet.', 'warn']);
  assert.deepEqual(waitEnd({ end: 'unknown' }), [
    "Couldn't check the payment. Look at the customer's history later.",
    'warn',
  ]);
});

test('a paid check tells its amount and receipt; what it leaves out comes from the prompt', () => {
  for (const [status, said] of [
    [
      { amount: 1200, mpesaReceiptNumber: 'QA1' },
      { amount: 1200, receipt: 'QA1' },
    ],
    [{ receiptNumber: ' QB2 ' }, { amount: 1500, receipt: 'QB2' }],
    [
      { amount: 'lots', receipt: '' },
      { amount: 1500, receipt: '' },
    ],
    [null, { amount: 1500, receipt: '' }],
  ]) {
    assert.deepEqual(paidAs(status, 1500), said, JSON.stringify(status));
  }
});
