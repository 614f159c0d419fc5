// The ticket screen's rules that need no page, run in Node: which number is called, where
// Directions lead, where Back leads, the photo line and file name, the arrival note and
// the Assign sheet's choice. Also the queue's chip queries and how an answer becomes a list.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const ticket = await import(new URL('../../web/rules/ticket.js', import.meta.url).href);
const queue = await import(new URL('../../web/screens/tickets.js', import.meta.url).href);
const format = await import(new URL('../../web/lib/format.js', import.meta.url).href);
const { phoneOf, isClosed, addressOf, mapLink, backTarget, photoLine, photoName, arrivalNote, assignChoice } = ticket;

test("the number to call: the ticket's own, else the customer's, else the contact's", () => {
  const cases = [
    [{ callPhone: '0711', subscriber: { phone: '0722' }, contactPhone: '0733' }, '0711'],
    [{ callPhone: '', subscriber: { phone: '0722' }, contactPhone: '0733' }, '0722'],
    [{ callPhone: null, subscriber: { phone: ' ' }, contactPhone: '0733' }, '0733'],
    [{ subscriber: null, contactPhone: 254700 }, '254700'],
    [{ subscriber: 'not a record', contactPhone: '' }, ''],
    [{}, ''],
  ];
  for (const [t, want] of cases) assert.equal(phoneOf(t), want, JSON.stringify(t));
});

test('closed means resolved or closed, nothing else', () => {
  const closed = ['NEW', 'ACKNOWLEDGED', 'IN_PROGRESS', 'RESOLVED', 'CLOSED', 'resolved', undefined].map((status) =>
    isClosed({ status }),
  );
  assert.deepEqual(closed, [false, false, false, true, true, false, false]);
});

test('Directions: coordinates first, then the address, none with neither; a coordinate of 0 is missing', () => {
  const dir = (at) => `https://www.google.com/maps/dir/?api=1&destination=${at}`;
  const search = (q) => `https://www.google.com/maps/search/?api=1&query=${q}`;
  const cases = [
    ['both coordinates', { latitude: -1.2195, longitude: 36.8868, contactAddress: 'X' }, dir('-1.2195,36.8868')],
    ['coordinates as text, in plain decimal form', { latitude: '-1.20', longitude: ' 36.8 ' }, dir('-1.2,36.8')],
    [
      'latitude 0 falls to the address',
      { latitude: 0, longitude: 36.8, contactAddress: 'Mirema Dr' },
      search('Mirema%20Dr'),
    ],
    [
      'longitude 0 falls to the address',
      { latitude: -1.2, longitude: 0, subscriber: { address: 'A & B, #4' } },
      search('A%20%26%20B%2C%20%234'),
    ],
    [
      'the customer address before the contact address',
      { subscriber: { address: 'Home' }, contactAddress: 'Office' },
      search('Home'),
    ],
    [
      'the contact address when the customer has none',
      { subscriber: { address: '' }, contactAddress: 'Office' },
      search('Office'),
    ],
    ['one coordinate only', { latitude: -1.2, contactAddress: '' }, ''],
    ['unreadable coordinates', { latitude: 'north', longitude: '36.8' }, ''],
    ['nothing at all', {}, ''],
  ];
  for (const [what, t, want] of cases) assert.equal(mapLink(t), want, what);
  assert.equal(addressOf({ subscriber: { address: ' ' }, contactAddress: 'Office' }), 'Office');
});

test('Back: the screen the ticket came from, else the queue or the jobs by right', () => {
  const cases = [
    ['#/customer?id=s-1', true, '#/customer?id=s-1'],
    ['#/customer?id=s-1', false, '#/customer?id=s-1'],
    ['', true, '#/tickets'],
    [undefined, false, '#/jobs'],
    ["javascript:alert('x')", false, '#/jobs'],
    ['https://elsewhere.test/#/', true, '#/tickets'],
  ];
  for (const [from, seesAll, want] of cases) assert.equal(backTarget(from, seesAll), want, String(from));
});

test('photo line, photo file name and arrival note', () => {
  assert.deepEqual([0, 1, 2, 12, undefined].map(photoLine), [
    '',
    '1 photo attached',
    '2 photos attached',
    '12 photos attached',
    '',
  ]);
  assert.equal(photoName({ ticketNumber: 'T-2291' }, 't1', 1700000000123), 'job-T-2291-1700000000123.jpg');
  assert.equal(photoName({ ticketNumber: '' }, 't 9', 5), 'job-t 9-5.jpg');
  assert.equal(photoName({}, 'x', 5), 'job-x-5.jpg');
  const notes = [12.6, 12.4, 12.5, 0.2, 3000].map(arrivalNote);
  assert.deepEqual(notes, [
    'Technician on site (±13 m).',
    'Technician on site (±12 m).',
    'Technician on site (±13 m).',
    'Technician on site (±0 m).',
    'Technician on site (±3000 m).',
  ]);
});

test('the Assign sheet: ids compared as text, the current assignee preselected, else the first', () => {
  const techs = [
    { id: 7, name: 'Ann' },
    { id: 'u-8', name: 'Ben' },
  ];
  assert.deepEqual(assignChoice(techs, '7'), {
    options: [
      ['7', 'Ann'],
      ['u-8', 'Ben'],
    ],
    value: '7',
  });
  assert.equal(assignChoice(techs, 'u-8').value, 'u-8');
  assert.equal(assignChoice(techs, 8).value, '7', 'not in the list: the first');
  assert.equal(assignChoice(techs, null).value, '7');
  assert.equal(
    assignChoice(
      [
        { id: 0, name: 'Zero' },
        { id: 1, name: 'One' },
      ],
      1,
    ).value,
    '1',
  );
});

test("queue: each chip's query, and the list read from a page, a plain list or nothing", () => {
  assert.deepEqual(
    queue.FILTERS.map(([key, text]) => [key, text]),
    [
      ['open', 'Open'],
      ['overdue', 'Late'],
      ['unassigned', 'Unassigned'],
      ['all', 'All'],
    ],
  );
  assert.deepEqual(queue.filterQuery('unassigned'), { unassignedOnly: true, openOnly: true });
  assert.deepEqual(queue.filterQuery('all'), {});
  assert.deepEqual(queue.filterQuery('bogus'), { openOnly: true });
  const a = { id: 'a' };
  const cases = [
    [{ content: [a] }, [a]],
    [[a], [a]],
    [{ content: null }, []],
    [null, []],
    ['text', []],
    [{}, []],
  ];
  for (const [answer, want] of cases) assert.deepEqual(queue.ticketList(answer), want, JSON.stringify(answer));
});

test('when arrival was recorded: an arrival waiting to be sent, else the latest arrival note, else never', () => {
  const { arrivedWhen } = ticket;
  const { fmtTime } = format;
  const note = (createdAt, body = 'Technician on site (±8 m).') => ({ body, createdAt });
  const early = '2026-03-01T08:00:00';
  const late = '2026-03-02T09:30:00';
  const cases = [
    [{ comments: [] }, [], ''],
    [{ comments: [note(early, 'On my way')] }, [], ''],
    [{ comments: [note(early, 'Technician on site, more or less.')] }, [], ''],
    [{ comments: [note(early)] }, [], fmtTime(early)],
    [{ comments: [note(late), note(early)] }, [], fmtTime(late)],
    [{ comments: [note(early), note('garbled')] }, [], fmtTime(early)],
    [{ comments: [note('garbled')] }, [], 'earlier'],
    [{ comments: 'not a list' }, [], ''],
    [
      { comments: [note(early)] },
      [{ kind: 'arrival', state: 'waiting', at: Date.parse('2026-03-03T10:00:00Z') }],
      fmtTime('2026-03-03T10:00:00Z'),
    ],
    [{ comments: [] }, [{ kind: 'arrival', state: 'failed', at: 1 }], ''],
    [{ comments: [] }, [{ kind: 'note', state: 'waiting', at: 1 }], ''],
  ];
  for (const [t, entries, want] of cases) assert.equal(arrivedWhen(t, entries), want, JSON.stringify([t, entries]));
});
