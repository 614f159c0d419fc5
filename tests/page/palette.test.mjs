// The find palette's choices: what matches a typed text and in which order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  compact,
  findCustomers,
  findScreens,
  findTickets,
  MAX_PER_KIND,
  paletteGroups,
  score,
  SEARCH_MIN_CHARS,
  SEARCH_PAUSE_MS,
  ticketScore,
} from '../../web/rules/palette.js';
import { PAUSE_MS } from '../../web/screens/customers.js';

const TABS = [
  { id: 'tickets', label: 'Tickets' },
  { id: 'customers', label: 'Customers' },
  { id: 'sales', label: 'Sales' },
];

const TICKETS = [
  { id: 't1', ticketNumber: 'T-2291', subject: 'No internet since morning', subscriberName: 'Amina Otieno' },
  { id: 't2', ticketNumber: 'T-2290', subject: 'New installation: Sunrise Apt B4' },
  { id: 't3', ticketNumber: 'T-1229', subject: 'Slow speeds in the evening', contactName: 'Kip' },
  { id: 't4', ticketNumber: 'T-2285', subject: 'Paid but still disconnected' },
];

test('a text matches whole, at its start, at a word or inside, in that order of strength', () => {
  const cases = [
    ['tickets', 'Tickets', 100],
    ['tick', 'Tickets', 80],
    ['speeds', 'Slow speeds in the evening', 60],
    ['peed', 'Slow speeds in the evening', 30],
    ['slow evening', 'Slow speeds in the evening', 60],
    ['slow night', 'Slow speeds in the evening', 0],
    ['', 'Tickets', 0],
    ['x', '', 0],
  ];
  for (const [q, text, want] of cases) assert.equal(score(q, text), want, `${q} in ${text}`);
  assert.ok(score('evening slow', 'Slow speeds in the evening') > score('ening', 'Slow speeds in the evening'));
});

test('a ticket is found by its number, with or without its prefix, or by its subject', () => {
  assert.equal(compact(' T-2291 '), 't2291');
  const cases = [
    ['2291', ['t1']],
    ['T-2291', ['t1']],
    ['t2291', ['t1']],
    // Every number holding the digits, those that start with them first.
    ['229', ['t1', 't2', 't3']],
    ['sunrise', ['t2']],
    ['disconn', ['t4']],
    ['nothing like it', []],
    ['', []],
  ];
  for (const [q, ids] of cases) {
    assert.deepEqual(
      findTickets(q, TICKETS).map((f) => f.key.slice('ticket:'.length)),
      ids,
      q,
    );
  }
  assert.equal(ticketScore('2291', null), 0);
  const [hit] = findTickets('2291', TICKETS);
  assert.deepEqual(hit, {
    kind: 'ticket',
    key: 'ticket:t1',
    title: 'T-2291 · No internet since morning',
    detail: 'Amina Otieno',
    href: '#/ticket?id=t1',
  });
});

test('the ranking takes the best few and keeps the order given among equals', () => {
  const many = Array.from({ length: 20 }, (_, i) => ({ id: `x${i}`, ticketNumber: `T-${100 + i}`, subject: 'Router' }));
  const found = findTickets('router', many);
  assert.equal(found.length, MAX_PER_KIND);
  assert.deepEqual(
    found.map((f) => f.key),
    many.slice(0, MAX_PER_KIND).map((t) => 'ticket:' + t.id),
  );
  // Records without an id cannot be opened and are left out.
  assert.deepEqual(findTickets('router', [{ subject: 'Router' }, null, 'x']), []);
});

test("screens: all of the person's tabs before anything is typed, the matching ones after", () => {
  assert.deepEqual(
    findScreens('', TABS).map((f) => f.href),
    ['#/tickets', '#/customers', '#/sales'],
  );
  assert.deepEqual(findScreens('cus', TABS), [
    { kind: 'screen', key: 'screen:customers', title: 'Customers', detail: 'Screen', href: '#/customers' },
  ]);
  assert.deepEqual(findScreens('x', undefined), []);
});

test("customers keep the service's order, and are shown only for a text long enough to search", () => {
  const found = [
    { id: 7, fullName: 'Amina Otieno', phone: '+254700111222', accountNumber: 'ACC-7' },
    { id: 'u/8', username: 'kip8', phone: '' },
    { fullName: 'No id' },
  ];
  assert.deepEqual(findCustomers(found), [
    {
      kind: 'customer',
      key: 'customer:7',
      title: 'Amina Otieno',
      detail: '+254700111222 · ACC-7',
      href: '#/customer?id=7',
    },
    { kind: 'customer', key: 'customer:u/8', title: 'kip8', detail: 'kip8', href: '#/customer?id=u%2F8' },
  ]);
  assert.deepEqual(
    paletteGroups('0700', { tabs: TABS, tickets: TICKETS, customers: found }).map((g) => g.heading),
    ['Customers'],
  );
  assert.deepEqual(
    paletteGroups('2', { tabs: TABS, tickets: TICKETS, customers: found }).map((g) => [g.heading, g.items.length]),
    [['Tickets', 4]],
  );
  assert.deepEqual(
    paletteGroups('', { tabs: TABS, tickets: TICKETS, customers: found }).map((g) => g.heading),
    ['Screens'],
  );
});

test('the customer search waits as long and starts as early as on the customers screen', () => {
  assert.equal(SEARCH_PAUSE_MS, PAUSE_MS);
  assert.equal(SEARCH_MIN_CHARS, 2);
});
