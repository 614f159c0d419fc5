// The Sales screen's pure parts, run in Node: the flat-earth distance, nearest-first
// ordering, the best node, port counts, the pipeline counters and reading a typed or
// pasted position. Also the New lead form's body and route point.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const sales = await import(new URL('../../web/rules/sales.js', import.meta.url).href);
const lead = await import(new URL('../../web/screens/lead.js', import.meta.url).href);
const { distanceM, nearestNodes, portsOf, bestNode, parsePoint, pipeline, STAGES } = sales;

const LAT = -1.2195;
const LON = 36.8868;

test('distance: 0.0009° north and 0.0007° east at latitude -1.2195 is 100 m by 78 m, so 127 m', () => {
  const north = distanceM(LAT, LON, LAT + 0.0009, LON);
  const east = distanceM(LAT, LON, LAT, LON + 0.0007);
  assert.deepEqual([north, east, distanceM(LAT, LON, LAT + 0.0009, LON + 0.0007)], [100, 78, 127]);
  // Direction does not matter, and east-west shrinks with the cosine of the latitude.
  assert.equal(distanceM(LAT, LON, LAT - 0.0009, LON - 0.0007), 127);
  assert.equal(distanceM(60, 0, 60, 0.001), Math.round(111.32 / 2));
  assert.equal(distanceM(LAT, LON, LAT, LON), 0);
});

test('nearest first, ties in the service order, at most four, nodes without a position left out', () => {
  const at = (id, dLat, dLon = 0, over = {}) => ({ id, latitude: LAT + dLat, longitude: LON + dLon, ...over });
  const nodes = [
    at('far', 0.0025),
    at('tieA', 0.0009),
    { id: 'noLat', longitude: LON },
    at('near', 0.0001),
    at('tieB', -0.0009),
    at('noLon', 0.0002, 0, { longitude: undefined }),
    at('fifth', 0.0026),
  ];
  const kept = nearestNodes(LAT, LON, nodes);
  assert.deepEqual(
    kept.map((n) => [n.id, n.d]),
    [
      ['near', 11],
      ['tieA', 100],
      ['tieB', 100],
      ['far', 278],
    ],
  );
  assert.equal(kept[0].latitude, nodes[3].latitude, 'the node keeps its own fields');
  assert.deepEqual(nearestNodes(LAT, LON, null), []);
  assert.deepEqual(
    nearestNodes(LAT, LON, [at('zero', -LAT, 0)]).map((n) => n.id),
    ['zero'],
    'latitude 0 is a latitude',
  );
});

test('ports add up over the splitters; missing counts are 0', () => {
  const cases = [
    [
      [
        { freePorts: 6, totalPorts: 8 },
        { freePorts: 1, totalPorts: 16 },
      ],
      { free: 7, total: 24 },
    ],
    [[{ totalPorts: 8 }, {}, null], { free: 0, total: 8 }],
    [[], { free: 0, total: 0 }],
    [null, { free: 0, total: 0 }],
  ];
  for (const [devices, want] of cases) assert.deepEqual(portsOf(devices), want, JSON.stringify(devices));
});

test('the best node is the nearest with a free port, not the one with most ports', () => {
  const n = (id, d, free) => ({ id, d, free, total: 8 });
  assert.equal(bestNode([n('a', 40, 0), n('b', 90, 1), n('c', 120, 7)]).id, 'b');
  assert.equal(bestNode([n('a', 40, 0), n('b', 90, 0)]), null);
  assert.equal(bestNode([]), null);
});

test('the first comma-separated pair of numbers in a text', () => {
  const cases = [
    ['-1.2195, 36.8868', { lat: -1.2195, lon: 36.8868 }],
    ['-1.2195,36.8868', { lat: -1.2195, lon: 36.8868 }],
    ['  -1.2195 ,   36.8868  ', { lat: -1.2195, lon: 36.8868 }],
    ['https://www.google.com/maps/place/X/@-1.2195,36.8868,17z/data=!3m1', { lat: -1.2195, lon: 36.8868 }],
    ['https://maps.example/?q=-1.2195%2C36.8868&ll=-1.3,36.7', { lat: -1.3, lon: 36.7 }],
    ['Pin: 1, 2 then 3, 4', { lat: 1, lon: 2 }],
    ['-1.2195, -36.8868', { lat: -1.2195, lon: -36.8868 }],
    ['91, 200', { lat: 91, lon: 200 }],
    ['-1.2195 36.8868', null],
    ['-1.2195; 36.8868', null],
    ['.5, .6', null],
    ['1., 2', null],
    ['', null],
    [null, null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parsePoint(text), want, String(text));
});

test('pipeline counters: open = total − won − lost; all 0 without statistics', () => {
  const cases = [
    [
      { total: 18, byStage: { SURVEY: 3, WON: 7 } },
      { open: 11, surveys: 3, won: 7 },
    ],
    [
      { total: 18, byStage: { WON: 7, LOST: 2 } },
      { open: 9, surveys: 0, won: 7 },
    ],
    [{ total: 4 }, { open: 4, surveys: 0, won: 0 }],
    [null, { open: 0, surveys: 0, won: 0 }],
  ];
  for (const [stats, want] of cases) assert.deepEqual(pipeline(stats), want, JSON.stringify(stats));
  assert.deepEqual(
    STAGES.map(([code]) => code),
    ['NEW', 'CONTACTED', 'QUALIFIED', 'SURVEY', 'QUOTED', 'WON', 'LOST'],
  );
});

test('new lead: route point and the body sent', () => {
  assert.deepEqual(lead.routePoint({ lat: '-1.2195', lon: '36.8868' }), { lat: -1.2195, lon: 36.8868 });
  for (const params of [{}, { lat: '-1.2' }, { lat: 'x', lon: '36' }, { lat: '', lon: '' }, { lat: '-1', lon: ' ' }]) {
    assert.equal(lead.routePoint(params), null, JSON.stringify(params));
  }
  const typed = { fullName: '  Ann  ', phone: ' 0712 345 678 ', address: '   ', source: 'WALK_IN', notes: '' };
  assert.deepEqual(lead.leadBody(typed, null, 'u1'), {
    fullName: 'Ann',
    phone: '0712 345 678',
    address: null,
    source: 'WALK_IN',
    notes: null,
    latitude: null,
    longitude: null,
    assignedToId: 'u1',
  });
  const placed = lead.leadBody({ ...typed, address: ' Block B ', notes: ' 20 Mbps ' }, { lat: 0, lon: 36.8 }, 7);
  assert.deepEqual(
    [placed.address, placed.notes, placed.latitude, placed.longitude, placed.assignedToId],
    ['Block B', '20 Mbps', 0, 36.8, 7],
  );
  assert.equal(lead.SOURCES[0][0], 'FIELD_SALES');
});
