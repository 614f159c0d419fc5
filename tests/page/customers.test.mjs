// The customer screens' pure rules, run in Node: reading a typed amount of whole
// shillings, the connection state and its dot, the optical terminal fault, which tickets
// are open, the answer shapes of the search, and when a status check means paid.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const search = await import(new URL('../../web/screens/customers.js', import.meta.url).href);
const detail = await import(new URL('../../web/rules/customer.js', import.meta.url).href);
const { dotClass, customersOf } = search;
const { readAmount, connectionOf, connectionText, onuFault, openTickets, paid, AMOUNT_MAX } = detail;
const { cashLine, promptLine, extendLine } = detail;

const CENTS = { error: 'Amounts are whole shillings. Leave out the cents.' };
const DIGITS = { error: 'Type the amount in digits, for example 1500.' };
const LOW = { error: 'The amount must be at least KES 1.' };
const HIGH = { error: 'That amount is too large.' };

test('amounts: grouping, blanks, a currency word and marks around the digits are dropped', () => {
  for (const [typed, amount] of [
    ['1500', 1500],
    ['1,500', 1500],
    [' 1 500 ', 1500],
    ['KES 1,500', 1500],
    ['Ksh. 1500', 1500],
    ['1500/=', 1500],
    ['1\u00a0500', 1500],
    ["1'500", 1500],
    ['1,000,000', 1000000],
    ['1 250 000', 1250000],
    ['0001500', 1500],
    ['1', 1],
    ['1500.', 1500],
    ['KES.1500', 1500],
    [String(AMOUNT_MAX), AMOUNT_MAX],
  ]) {
    assert.deepEqual(readAmount(typed), { amount }, JSON.stringify(typed));
  }
});

test('amounts: anything that is not one whole number of at least 1 is refused, never guessed at', () => {
  for (const [typed, expected] of [
    ['1500.50', CENTS],
    ['1,500.00', CENTS],
    ['0.5', CENTS],
    ['KES 99.9', CENTS],
    ['', DIGITS],
    ['   ', DIGITS],
    ['KES', DIGITS],
    ['fifteen hundred', DIGITS],
    [null, DIGITS],
    // Two numbers stay two numbers: neither glued together nor one of them picked.
    ['1500 2000', DIGITS],
    ['1500-2000', DIGITS],
    ['15 00', DIGITS],
    ['1,50', DIGITS],
    ['2 x 500', DIGITS],
    ['0', LOW],
    ['000', LOW],
    ['-1500', LOW],
    ['KES -1,500', LOW],
    ['\u22121500', LOW],
    [String(AMOUNT_MAX + 1), HIGH],
    ['9'.repeat(400), HIGH],
    ['1'.repeat(20), HIGH],
  ]) {
    assert.deepEqual(readAmount(typed), expected, JSON.stringify(typed));
  }
});

test('connection: onlineStatus first, else the online flag; unknown states are offline', () => {
  for (const [customer, state, shown] of [
    [{ onlineStatus: 'ONLINE' }, 'ONLINE', ['Online', 'good']],
    [{ onlineStatus: 'CONNECTED_NO_INTERNET', online: true }, 'CONNECTED_NO_INTERNET', ['No internet', 'warn']],
    [{ onlineStatus: 'OFFLINE', online: true }, 'OFFLINE', ['Offline', 'bad']],
    [{ onlineStatus: 'SUSPENDED' }, 'SUSPENDED', ['Offline', 'bad']],
    [{ online: true }, 'ONLINE', ['Online', 'good']],
    [{ onlineStatus: '', online: true }, 'ONLINE', ['Online', 'good']],
    [{ online: false }, 'OFFLINE', ['Offline', 'bad']],
    [{ online: 'true' }, 'OFFLINE', ['Offline', 'bad']],
    [{}, 'OFFLINE', ['Offline', 'bad']],
    [{ onlineStatus: 'hasOwnProperty' }, 'hasOwnProperty', ['Offline', 'bad']],
  ]) {
    assert.equal(connectionOf(customer), state, JSON.stringify(customer));
    assert.deepEqual(connectionText(state), shown, JSON.stringify(customer));
  }
});

test('search dots read onlineStatus alone', () => {
  for (const [status, cls] of [
    ['ONLINE', 'good'],
    ['CONNECTED_NO_INTERNET', 'warn'],
    ['OFFLINE', 'bad'],
    [undefined, 'bad'],
    ['online', 'bad'],
  ]) {
    assert.equal(dotClass(status), cls, String(status));
  }
});

test('an ONU fault is LOS, OFFLINE or POWER anywhere in the status, in any case', () => {
  for (const [onu, fault] of [
    [{ status: 'LOS' }, true],
    [{ status: 'los' }, true],
    [{ status: 'OFFLINE' }, true],
    [{ status: 'DYING_GASP_POWER' }, true],
    [{ status: 'POWER_FAIL' }, true],
    [{ status: 'ONLINE' }, false],
    [{ status: '' }, false],
    [{}, false],
    [null, false],
  ]) {
    assert.equal(onuFault(onu), fault, JSON.stringify(onu));
  }
});

test('open tickets: neither resolved nor closed, in the service order, from a list or a page', () => {
  const list = [
    { id: 1, status: 'NEW' },
    { id: 2, status: 'RESOLVED' },
    { id: 3, status: 'ACKNOWLEDGED' },
    { id: 4, status: 'CLOSED' },
    null,
    { id: 5 },
  ];
  assert.deepEqual(
    openTickets(list).map((t) => t.id),
    [1, 3, 5],
  );
  assert.deepEqual(
    openTickets({ content: list }).map((t) => t.id),
    [1, 3, 5],
  );
  for (const nothing of [null, undefined, {}, 'x']) assert.deepEqual(openTickets(nothing), []);
});

test('search answers: a list or a page of results; anything else finds nobody', () => {
  const a = { id: 1 };
  assert.deepEqual(customersOf([a, null, 'x', { id: 2 }]), [a, { id: 2 }]);
  assert.deepEqual(customersOf({ content: [a] }), [a]);
  for (const nothing of [null, undefined, {}, 'x', 5]) assert.deepEqual(customersOf(nothing), []);
});

test('a status check means paid when confirmed, or COMPLETED even when not confirmed', () => {
  for (const [status, yes] of [
    [{ confirmed: true }, true],
    [{ status: 'COMPLETED', confirmed: false }, true],
    [{ status: 'COMPLETED' }, true],
    [{ status: 'WAITING', confirmed: false }, false],
    [{ confirmed: 'true' }, false],
    [{ status: 'completed' }, false],
    [null, false],
    [{}, false],
  ]) {
    assert.equal(paid(status), yes, JSON.stringify(status));
  }
});

test('money actions say what they will do once the amount reads, and nothing before', () => {
  for (const [said, expected] of [
    [cashLine('Lilian Moraa', '2,000'), 'Record KES 2,000 cash for Lilian Moraa?'],
    [cashLine('Lilian Moraa', '2OOO'), ''],
    [cashLine('Lilian Moraa', ''), ''],
    [
      promptLine('Lilian Moraa', 'Ksh 1500', '0722 000 111'),
      'Ask Lilian Moraa to pay KES 1,500 by M-Pesa on 254722000111?',
    ],
    [promptLine('Lilian Moraa', '1500', ''), 'Ask Lilian Moraa to pay KES 1,500 by M-Pesa?'],
    [promptLine('Lilian Moraa', '15.50', '0722000111'), ''],
    [extendLine('Lilian Moraa'), "Extend Lilian Moraa's service by 1 day?"],
  ]) {
    assert.equal(said, expected);
  }
});
