// Demo backend: routes, sample data relative to the load instant, sign-in by role,
// mutations and the numbering of new records, and the answer delay (mocked timers).
import { test, describe, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createDemo, demoFetch, timeText, roleForEmail, DEMO_PERMISSIONS } from '../../web/demo.js';

const HOUR = 3600 * 1000;
const DAY = 24 * HOUR;
// A fixed load instant: 2026-03-01 09:00 UTC, which is 12:00 in the service's local time.
const LOADED = Date.UTC(2026, 2, 1, 9, 0, 0);

/** A fresh demo whose answers come back parsed. */
function demo(loadedAt = LOADED) {
  const d = createDemo(loadedAt);
  const call = (method, path, body) => {
    const { status, body: text } = d.answer(method, path, body);
    assert.equal(typeof text, 'string');
    return { status, body: JSON.parse(text) };
  };
  // The payload of an envelope, checking that it is one.
  const data = (method, path, body) => {
    const r = call(method, path, body);
    assert.equal(r.status, 200, `${method} ${path}`);
    assert.equal(r.body.success, true, `${method} ${path}`);
    return r.body.data;
  };
  return { d, call, data };
}

const ids = (list) => list.map((x) => x.id);

afterEach(() => {
  mock.timers.reset();
  mock.restoreAll();
});

describe('answer delay', () => {
  for (const [random, earliest] of [
    [0, 200],
    [0.5, 325],
    [0.9999, 449.975],
  ]) {
    test(`answers after ${earliest} ms when the random draw is ${random}`, async () => {
      mock.method(Math, 'random', () => random);
      mock.timers.enable({ apis: ['setTimeout'] });
      let settled = false;
      const pending = demoFetch('GET', '/api/dashboard/summary').then((r) => {
        settled = true;
        return r;
      });
      mock.timers.tick(Math.ceil(earliest) - 1);
      await Promise.resolve();
      assert.equal(settled, false);
      mock.timers.tick(1);
      const r = await pending;
      assert.equal(settled, true);
      assert.equal(r.status, 200);
      assert.equal(JSON.parse(r.body).data.todayRevenue, 148300);
      Math.random.mock.restore();
    });
  }

  test('a change takes effect when its answer is produced', async () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    const random = mock.method(Math, 'random', () => 1);
    const slowApproval = demoFetch('POST', '/api/approvals/a1/approve', {});
    random.mock.mockImplementation(() => 0);
    const quickList = demoFetch('GET', '/api/approvals?status=PENDING&size=50');
    mock.timers.tick(450);
    const [approved, list] = await Promise.all([slowApproval, quickList]);
    assert.equal(JSON.parse(approved.body).data.status, 'APPROVED');
    // The list was produced first, so it still holds the approval decided later.
    assert.ok(ids(JSON.parse(list.body).data.content).includes('a1'));
    random.mock.restore();
  });

  test('a request the demo does not know fails with 404', async () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    const pending = demoFetch('DELETE', '/api/anything');
    mock.timers.tick(450);
    const r = await pending;
    assert.deepEqual([r.status, JSON.parse(r.body)], [404, { success: false, message: 'Not available in the demo.' }]);
  });
});

describe('sign-in and roles', () => {
  const people = [
    ['technician@demo.test', 'tech', 'Victor Omondi', 'u-tech', 'Tech', 9],
    ['TECH@demo.test', 'tech', 'Victor Omondi', 'u-tech', 'Tech', 9],
    ['support@demo.test', 'support', 'Beatrice Chebet', 'u-support', 'Support', 13],
    ['sales.lead@x', 'sales', 'Collins Mwenda', 'u-sales', 'Sales', 5],
    ['boss@x', 'admin', 'Sample Admin', 'u-admin', 'Admin', 24],
    ['', 'admin', 'Sample Admin', 'u-admin', 'Admin', 24],
    [undefined, 'admin', 'Sample Admin', 'u-admin', 'Admin', 24],
  ];
  for (const [email, role, fullName, userId, roleText, count] of people) {
    test(`${JSON.stringify(email)} signs in as ${role}`, () => {
      const { d, call } = demo();
      const r = call('POST', '/api/auth/login', { tenantCode: 'DEMO', email, password: 'vexa' });
      assert.equal(r.status, 200);
      assert.equal(r.body.success, undefined, 'sign-in answers a bare record');
      assert.deepEqual(r.body, {
        token: r.body.token,
        tokenType: 'Bearer',
        expiresIn: 604800000,
        userId,
        fullName,
        email: String(email ?? '').toLowerCase(),
        userType: 'TENANT_USER',
        tenantCode: 'DEMO',
        companyName: 'Sample Fibre',
        permissions: DEMO_PERMISSIONS[role],
        role: roleText,
        enabledModules: ['CRM'],
      });
      assert.equal(r.body.permissions.length, count);
      assert.ok(r.body.token.endsWith(role));
      assert.equal(d.role, role);
      assert.deepEqual(call('GET', '/api/auth/permissions').body, {
        authenticated: true,
        permissions: DEMO_PERMISSIONS[role],
      });
      const renewed = call('POST', '/api/auth/refresh').body;
      assert.deepEqual(renewed, { token: r.body.token, expiresIn: 604800000, permissions: DEMO_PERMISSIONS[role] });
    });
  }

  test('a wrong password is refused with 401 and no success member', () => {
    const { d, call } = demo();
    call('POST', '/api/auth/login', { email: 'tech@x', password: 'vexa' });
    const r = call('POST', '/api/auth/login', { email: 'sales@x', password: 'Vexa' });
    assert.deepEqual(r, {
      status: 401,
      body: { message: 'Wrong email or password. In the demo the password is "vexa".' },
    });
    assert.equal(d.role, 'tech', 'a refused sign-in changes no role');
    assert.equal(call('POST', '/api/auth/login', {}).status, 401);
  });

  test('a fresh load starts as admin', () => {
    const { d, call } = demo();
    assert.equal(d.role, 'admin');
    assert.deepEqual(call('GET', '/api/auth/permissions').body.permissions, DEMO_PERMISSIONS.admin);
  });

  test('the admin set is the other three without repeats, then five of its own', () => {
    const union = [...new Set([...DEMO_PERMISSIONS.tech, ...DEMO_PERMISSIONS.support, ...DEMO_PERMISSIONS.sales])];
    assert.deepEqual(DEMO_PERMISSIONS.admin.slice(0, union.length), union);
    assert.deepEqual(DEMO_PERMISSIONS.admin.slice(union.length), [
      'HELPDESK:TICKETS:CLOSE',
      'BILLING:APPROVALS:VIEW',
      'BILLING:APPROVALS:MANAGE',
      'REPORTS:REVENUE:VIEW',
      'REPORTS:SUBSCRIBERS:VIEW',
    ]);
    assert.equal(new Set(DEMO_PERMISSIONS.admin).size, DEMO_PERMISSIONS.admin.length);
  });

  test('roleForEmail reads only the start of the address', () => {
    assert.deepEqual(['techie', 'mytech', 'Support1', 'salesy', 'sale'].map(roleForEmail), [
      'tech',
      'admin',
      'support',
      'sales',
      'admin',
    ]);
  });
});

describe('sample data', () => {
  test("times are the service's local form, relative to the load instant", () => {
    assert.equal(timeText(LOADED), '2026-03-01T12:00:00');
    assert.equal(timeText(LOADED + 1234), '2026-03-01T12:00:01');
    const { data } = demo();
    const t1 = data('GET', '/api/tickets/t1');
    assert.equal(t1.createdAt, '2026-03-01T09:00:00');
    assert.equal(t1.slaDueAt, '2026-03-01T13:00:00');
    const s = data('GET', '/api/subscribers/s-1001');
    assert.equal(s.lastOnlineAt, '2026-03-01T07:48:00');
    assert.equal(s.expiryDate, '2026-03-21T12:00:00');
    assert.equal(s.daysToExpiry, 25);
    const later = demo(LOADED + DAY).data('GET', '/api/tickets/t1');
    assert.equal(later.createdAt, '2026-03-02T09:00:00');
  });

  test('subscribers are built from their defaults and own values', () => {
    const { data } = demo();
    const all = data('GET', '/api/subscribers/search?query=');
    assert.deepEqual(ids(all), ['s-1001', 's-1002', 's-1003', 's-1004']);
    assert.deepEqual(all[2], {
      id: 's-1003',
      username: '0722000111',
      firstName: 'Dennis',
      lastName: 'Kibet',
      fullName: 'Dennis Kibet',
      phone: '0722000111',
      accountNumber: 'SF1003',
      status: 'ACTIVE',
      onlineStatus: 'ONLINE',
      online: true,
      address: 'Mirema Drive',
      serviceType: 'PPPOE',
      expiryDate: '2026-03-21T12:00:00',
      daysToExpiry: 20,
      planName: 'Home 20 Mbps',
      onuDeviceId: 'onu-s-1003',
      onuDeviceName: 'ONU Dennis',
      onuTr069Linked: true,
    });
    assert.deepEqual([all[1].daysToExpiry, all[1].expiryDate], [3, '2026-03-04T12:00:00']);
    assert.deepEqual([all[3].onlineStatus, all[3].online], ['CONNECTED_NO_INTERNET', true]);
    assert.deepEqual([all[0].onlineStatus, all[0].online], ['OFFLINE', false]);
  });

  test("the technician's day holds t1 and t2", () => {
    const { data } = demo();
    const day = data('GET', '/api/tickets/technician-dashboard');
    assert.deepEqual(ids(day.jobs), ['t1', 't2']);
    assert.deepEqual(
      [day.technicianName, day.openJobs, day.overdueJobs, day.dueToday, day.resolvedThisWeek],
      ['Victor Omondi', 2, 0, 2, 6],
    );
  });

  test('ticket detail adds the customer snapshot, the phone, comments and attachments', () => {
    const { data } = demo();
    const t1 = data('GET', '/api/tickets/t1');
    assert.deepEqual(t1.subscriber, {
      id: 's-1001',
      name: 'Felix Barasa',
      phone: '0733456789',
      accountNumber: 'SF1001',
      address: 'Mirema Drive',
      planName: 'Home 10 Mbps',
      online: false,
      status: 'ACTIVE',
      onuName: 'ONU Felix',
      expiresAt: '2026-03-21T12:00:00',
      daysRemaining: 25,
    });
    assert.equal(t1.callPhone, '0733456789');
    assert.deepEqual(t1.comments, [
      {
        id: 'c1',
        authorName: 'Beatrice (support)',
        body: 'Called customer, confirmed red LOS light.',
        isInternal: true,
        createdAt: '2026-03-01T09:30:00',
      },
    ]);
    assert.deepEqual(t1.attachments, []);
    assert.equal(t1.description, 'Customer says the LOS light is red. Two neighbours on the same port are also down.');
    assert.deepEqual([t1.latitude, t1.longitude], [-1.2195, 36.8868]);
    const t2 = data('GET', '/api/tickets/t2');
    assert.equal(t2.subscriber, null);
    assert.equal(t2.callPhone, '0700111222');
    assert.deepEqual(t2.comments, []);
    const t3 = data('GET', '/api/tickets/t3');
    assert.equal(t3.description, undefined);
    assert.equal(t3.assignedToId, undefined);
  });

  const lists = [
    ['/api/tickets', ['t1', 't2', 't3', 't4']],
    ['/api/tickets?size=50&openOnly=true', ['t1', 't2', 't3', 't4']],
    ['/api/tickets?size=50&overdueOnly=true', ['t3']],
    ['/api/tickets?size=50&unassignedOnly=true&openOnly=true', ['t3', 't4']],
    ['/api/tickets?unassignedOnly=true&overdueOnly=true', ['t3']],
    ['/api/tickets?overdueOnly=1', ['t1', 't2', 't3', 't4']],
  ];
  for (const [path, expected] of lists) {
    test(`GET ${path} lists ${expected.join(', ')}`, () => {
      const page = demo().data('GET', path);
      assert.deepEqual(ids(page.content), expected);
      assert.deepEqual(
        { ...page, content: undefined },
        {
          content: undefined,
          totalElements: expected.length,
          totalPages: 1,
          number: 0,
          size: 50,
          first: true,
          last: true,
        },
      );
    });
  }

  const searches = [
    ['0722', ['s-1003']],
    ['SF 1004', ['s-1004']],
    ['felix', ['s-1001']],
    ['JOY WAIRIMU', ['s-1002']],
    ['', ['s-1001', 's-1002', 's-1003', 's-1004']],
    ['zzz', []],
  ];
  for (const [query, expected] of searches) {
    test(`search ${JSON.stringify(query)} finds ${expected.join(', ') || 'nobody'}`, () => {
      const path = '/api/subscribers/search' + (query ? '?query=' + encodeURIComponent(query) : '');
      assert.deepEqual(ids(demo().data('GET', path)), expected);
    });
  }
});

describe('routes', () => {
  // [method, path, body, check of the answer] in the demo's route order.
  const routes = [
    [
      'GET',
      '/api/public/tenant-info?tenantCode=DEMO',
      undefined,
      (r) =>
        assert.deepEqual(r.body.data, { tenantCode: 'DEMO', companyName: 'Sample Fibre', primaryColor: '#4F46E5' }),
    ],
    ['POST', '/api/auth/refresh', undefined, (r) => assert.equal(r.body.expiresIn, 604800000)],
    ['GET', '/api/tickets/by-subscriber/s-1004', undefined, (r) => assert.deepEqual(ids(r.body.data), ['t4'])],
    ['GET', '/api/tickets/by-subscriber/nobody', undefined, (r) => assert.deepEqual(r.body.data, [])],
    [
      'GET',
      '/api/tickets/meta',
      undefined,
      (r) => assert.deepEqual([r.status, r.body], [404, { success: false, message: 'Not found' }]),
    ],
    [
      'GET',
      '/api/subscribers/technicians',
      undefined,
      (r) =>
        assert.deepEqual(r.body.data, [
          { id: 'u-tech', name: 'Victor Omondi', phone: '0711000001' },
          { id: 'u-tech2', name: 'Hassan Juma', phone: '0711000002' },
        ]),
    ],
    [
      'POST',
      '/api/technicians/location-ping',
      { latitude: 1 },
      (r) => assert.deepEqual(r.body, { success: true, message: 'OK', data: null }),
    ],
    [
      'GET',
      '/api/subscribers/s-9999',
      undefined,
      (r) => assert.deepEqual(r.body, { success: true, message: 'OK', data: null }),
    ],
    [
      'GET',
      '/api/subscribers/s-1002/timeline',
      undefined,
      (r) => {
        assert.deepEqual(
          r.body.data.map((e) => [e.id, e.eventType]),
          [
            [1, 'TICKET'],
            [2, 'DEVICE'],
            [3, 'PAYMENT'],
            [4, 'SMS'],
          ],
        );
        assert.equal(r.body.data[0].performedByName, 'Customer');
        assert.equal(r.body.data[1].performedByName, undefined);
      },
    ],
    [
      'POST',
      '/api/subscribers/s-1001/redial',
      undefined,
      (r) => assert.deepEqual(r.body, { success: true, message: 'Reconnect requested', data: null }),
    ],
    [
      'GET',
      '/api/subscriptions/subscriber/s-1002/active',
      undefined,
      (r) =>
        assert.deepEqual(r.body.data, { id: 'sub-s-1002', status: 'ACTIVE', price: 2000, planName: 'Home 10 Mbps' }),
    ],
    [
      'GET',
      '/api/sessions?search=x&size=5',
      undefined,
      (r) => assert.deepEqual(r.body.data, { sessions: [], totalCount: 0 }),
    ],
    [
      'POST',
      '/api/payments/mpesa/stk-push',
      { amount: 1 },
      (r) => assert.deepEqual(r.body, { checkoutRequestId: 'ws_demo', message: 'STK prompt sent to the customer' }),
    ],
    [
      'GET',
      '/api/payments/stk-status?checkoutId=ws_demo',
      undefined,
      (r) => assert.deepEqual(r.body, { status: 'WAITING', confirmed: false }),
    ],
    [
      'POST',
      '/api/payments/manual',
      { subscriberId: 's-1', amount: 750 },
      (r) => assert.deepEqual(r.body, { id: 'p1', amount: 750 }),
    ],
    [
      'GET',
      '/api/network-devices/onu-s-1001',
      undefined,
      (r) =>
        assert.deepEqual(r.body.data, {
          id: 'onu-s-1001',
          name: 'HG8145V5',
          status: 'LOS',
          onuRxPower: null,
          oltName: 'OLT-RUA-02',
          ponPort: '0/1/4',
        }),
    ],
    [
      'GET',
      '/api/network-devices/onu-s-1003',
      undefined,
      (r) =>
        assert.deepEqual(
          [r.body.data.id, r.body.data.status, r.body.data.onuRxPower],
          ['onu-s-1003', 'ONLINE', '-19.8 dBm'],
        ),
    ],
    ['GET', '/api/network-devices/olt-1', undefined, (r) => assert.equal(r.status, 404)],
    [
      'GET',
      '/api/crm/leads?size=50&stage=WON',
      undefined,
      (r) => assert.deepEqual(ids(r.body.data.content), ['l1', 'l2', 'l3']),
    ],
    [
      'GET',
      '/api/crm/leads/stats',
      undefined,
      (r) =>
        assert.deepEqual(r.body.data, {
          total: 18,
          byStage: { NEW: 7, CONTACTED: 5, SURVEY: 3, QUOTED: 3, WON: 7 },
          overdueFollowUps: 1,
        }),
    ],
    [
      'GET',
      '/api/infrastructure/nodes/nearby?lat=-1.2&lon=36.8&radiusM=300',
      undefined,
      (r) => {
        const [n1, n2] = r.body.data;
        assert.deepEqual([n1.id, n1.name, n1.nodeType, n1.status], ['n1', 'Closure C-17', 'SPLICE_CLOSURE', 'ACTIVE']);
        assert.deepEqual([n2.id, n2.name, n2.nodeType], ['n2', 'FAT Mirema-3', 'FAT']);
        assert.ok(Math.abs(n1.latitude - (-1.2 + 0.0009)) < 1e-12 && Math.abs(n1.longitude - 36.8007) < 1e-12);
        assert.ok(Math.abs(n2.latitude - -1.2016) < 1e-12 && Math.abs(n2.longitude - 36.8012) < 1e-12);
      },
    ],
    [
      'GET',
      '/api/infrastructure/nodes/n1/passive-devices',
      undefined,
      (r) =>
        assert.deepEqual(r.body.data, [
          { id: 'pd1', name: 'Splitter 1:8', deviceType: 'SPLITTER', totalPorts: 8, freePorts: 6, usedPorts: 2 },
        ]),
    ],
    [
      'GET',
      '/api/infrastructure/nodes/n2/passive-devices',
      undefined,
      (r) =>
        assert.deepEqual(r.body.data, [
          { id: 'pd2', name: 'Splitter 1:16', deviceType: 'SPLITTER', totalPorts: 16, freePorts: 0, usedPorts: 16 },
        ]),
    ],
    [
      'GET',
      '/api/dashboard/summary',
      undefined,
      (r) =>
        assert.deepEqual(r.body.data, {
          todayRevenue: 148300,
          paymentsToday: 74,
          activeSubscribers: 1284,
          onlineSubscribers: 1171,
          expiringSoon: 96,
          expiringToday: 12,
          devicesOnline: 6,
          devicesOffline: 0,
          onusLos: 3,
          onusOnline: 1210,
          oltsOnline: 4,
          oltsTotal: 4,
          unmatchedPayments: 2,
        }),
    ],
    [
      'GET',
      '/api/approvals?status=PENDING&size=50',
      undefined,
      (r) => {
        assert.deepEqual(ids(r.body.data.content), ['a1', 'a2', 'a3']);
        assert.deepEqual(r.body.data.content[0], {
          id: 'a1',
          actionType: 'MATCH_PAYMENT',
          actionLabel: 'Match payment',
          targetLabel: 'Joy Wairimu',
          requestedByName: 'Beatrice (support)',
          reason: 'KES 2,000 cash at the office, receipt #0451',
          createdAt: '2026-03-01T11:00:00',
          status: 'PENDING',
        });
      },
    ],
    [
      'GET',
      '/api/network-devices/monitoring/alerts',
      undefined,
      (r) => {
        assert.equal(r.body.data.count, 2);
        assert.deepEqual(
          r.body.data.alerts.map((a) => [a.id, a.type, a.severity]),
          [
            ['al1', 'OPTICAL_DEGRADED', 'ERROR'],
            ['al2', 'HIGH_CPU', 'WARNING'],
          ],
        );
      },
    ],
    [
      'GET',
      '/api/network-devices/onus?phaseState=los&size=20',
      undefined,
      (r) => {
        assert.deepEqual(Object.keys(r.body.data), ['content']);
        assert.deepEqual(
          r.body.data.content.map((o) => [o.id, o.linkedSubscriberName, o.status]),
          [
            ['onu-s-1001', 'Felix Barasa', 'LOS'],
            ['onu-x2', 'Naomi Wafula', 'LOS'],
            ['onu-x3', 'George Odhiambo', 'LOS'],
          ],
        );
      },
    ],
    // Exact routes compare the method; GET-only patterns refuse other methods.
    [
      'POST',
      '/api/dashboard/summary',
      {},
      (r) => assert.deepEqual([r.status, r.body.message], [404, 'Not available in the demo.']),
    ],
    ['DELETE', '/api/tickets/t1', undefined, (r) => assert.equal(r.status, 404)],
    ['GET', '/api/auth/login', undefined, (r) => assert.equal(r.status, 404)],
    ['GET', '/api/approvals/a1/cancel', undefined, (r) => assert.equal(r.status, 404)],
    ['GET', '/api/tickets/', undefined, (r) => assert.equal(r.status, 404)],
  ];
  for (const [method, path, body, check] of routes) {
    test(`${method} ${path}`, () => check(demo().call(method, path, body)));
  }

  test('a quick extension needs approval unless the admin asks', () => {
    for (const [email, pending] of [
      ['admin@x', false],
      ['tech@x', true],
      ['support@x', true],
      ['sales@x', true],
    ]) {
      const { call, data } = demo();
      call('POST', '/api/auth/login', { email, password: 'vexa' });
      assert.deepEqual(
        data('POST', '/api/subscriptions/sub-s-1/quick-extend', { daysGranted: 1, notes: 'x' }),
        { pendingApproval: pending, approvalRequestId: 'a9', daysGranted: 1 },
        email,
      );
    }
  });

  test("the technician's day is the same whoever asks", () => {
    const { call, data } = demo();
    call('POST', '/api/auth/login', { email: 'sales@x', password: 'vexa' });
    assert.deepEqual(ids(data('GET', '/api/tickets/technician-dashboard').jobs), ['t1', 't2']);
  });
});

describe('mutations', () => {
  test('new tickets are numbered from the count before they are added and go to the front', () => {
    mock.timers.enable({ apis: ['Date'], now: LOADED + HOUR });
    const { call, data } = demo();
    const first = call('POST', '/api/tickets', {
      subject: 'Fibre cut',
      subscriberId: 's-1002',
      priority: 'HIGH',
      assignedToId: 'u-tech2',
    });
    assert.equal(first.body.message, 'Ticket created');
    assert.deepEqual(first.body.data, {
      id: 't14',
      ticketNumber: 'T-2304',
      status: 'NEW',
      createdAt: '2026-03-01T13:00:00',
      slaDueAt: '2026-03-01T17:00:00',
      overdue: false,
      subscriberName: 'Joy Wairimu',
      subscriberPhone: '0712345789',
      subject: 'Fibre cut',
      subscriberId: 's-1002',
      priority: 'HIGH',
      assignedToId: 'u-tech2',
      assignedToName: 'Victor Omondi',
    });
    const second = data('POST', '/api/tickets', {
      subject: 'Router',
      status: 'ACKNOWLEDGED',
      subscriberName: 'Walk-in',
      assignedToName: 'X',
    });
    assert.deepEqual(
      [second.id, second.ticketNumber, second.status, second.subscriberName, second.assignedToName],
      ['t15', 'T-2305', 'ACKNOWLEDGED', 'Walk-in', null],
    );
    assert.equal(second.subscriberPhone, undefined);
    assert.deepEqual(ids(data('GET', '/api/tickets').content), ['t15', 't14', 't1', 't2', 't3', 't4']);
    assert.equal(data('GET', '/api/tickets/t14').subscriber.name, 'Joy Wairimu');
    // Assigned to the second technician, it still shows the first; and it is his job now.
    assert.deepEqual(ids(data('GET', '/api/tickets/by-subscriber/s-1002')), ['t14']);
  });

  test('a status change with a resolution leaves a comment, and resolved jobs leave the day', () => {
    mock.timers.enable({ apis: ['Date'], now: LOADED + 2 * HOUR });
    const { call, data } = demo();
    const r = call('PATCH', '/api/tickets/t1/status', { status: 'RESOLVED', resolution: 'Spliced the drop cable' });
    assert.deepEqual([r.body.message, r.body.data.id, r.body.data.status], ['Status updated', 't1', 'RESOLVED']);
    const comments = data('GET', '/api/tickets/t1').comments;
    assert.deepEqual(comments.at(-1), {
      id: 'c' + (LOADED + 2 * HOUR),
      authorName: 'You',
      body: 'Resolution: Spliced the drop cable',
      isInternal: true,
      createdAt: '2026-03-01T14:00:00',
    });
    data('PATCH', '/api/tickets/t2/status', { status: 'ACKNOWLEDGED', resolution: '' });
    data('PATCH', '/api/tickets/t2/status', { status: 'ACKNOWLEDGED' });
    assert.deepEqual(data('GET', '/api/tickets/t2').comments, []);
    const day = data('GET', '/api/tickets/technician-dashboard');
    assert.deepEqual([ids(day.jobs), day.openJobs], [['t2'], 1]);
    data('PATCH', '/api/tickets/t2/status', { status: 'CLOSED' });
    assert.deepEqual(ids(data('GET', '/api/tickets?openOnly=true').content), ['t3', 't4']);
  });

  test('assigning names the demo technician whoever was chosen', () => {
    const { data } = demo();
    const t = data('PATCH', '/api/tickets/t3/assign', { userId: 'u-tech2' });
    assert.deepEqual([t.assignedToId, t.assignedToName], ['u-tech2', 'Victor Omondi']);
    assert.deepEqual(ids(data('GET', '/api/tickets?unassignedOnly=true').content), ['t4']);
  });

  test('comments are appended, on a new list when the ticket had none', () => {
    mock.timers.enable({ apis: ['Date'], now: LOADED + 5000 });
    const { data } = demo();
    const c = data('POST', '/api/tickets/t2/comments', { body: 'On site', isInternal: false });
    assert.deepEqual(c, {
      id: 'c' + (LOADED + 5000),
      authorName: 'You',
      body: 'On site',
      isInternal: false,
      createdAt: '2026-03-01T12:00:05',
    });
    assert.deepEqual(data('GET', '/api/tickets/t2').comments, [c]);
    data('POST', '/api/tickets/t1/comments', { body: 'Second', isInternal: true });
    assert.deepEqual(
      data('GET', '/api/tickets/t1').comments.map((x) => x.body),
      ['Called customer, confirmed red LOS light.', 'Second'],
    );
  });

  test('an attachment is recorded without its file', () => {
    mock.timers.enable({ apis: ['Date'], now: LOADED + 7000 });
    const { data } = demo();
    assert.deepEqual(data('POST', '/api/tickets/t1/attachments', {}), { id: 'f1', fileName: 'photo.jpg' });
    assert.deepEqual(data('GET', '/api/tickets/t1').attachments, [
      { id: 'f' + (LOADED + 7000), fileName: 'photo.jpg', createdAt: '2026-03-01T12:00:07' },
    ]);
  });

  test('new leads are numbered from the count before and go to the front', () => {
    mock.timers.enable({ apis: ['Date'], now: LOADED + 9000 });
    const { data } = demo();
    const lead = data('POST', '/api/crm/leads', {
      fullName: 'Kamau Stores',
      phone: '0799',
      source: 'REFERRAL',
      stage: 'CONTACTED',
    });
    assert.deepEqual(lead, {
      id: 'l' + (LOADED + 9000),
      leadNumber: 'L-123',
      stage: 'CONTACTED',
      fullName: 'Kamau Stores',
      phone: '0799',
      source: 'REFERRAL',
    });
    assert.equal(data('POST', '/api/crm/leads', { fullName: 'B' }).leadNumber, 'L-124');
    const page = data('GET', '/api/crm/leads');
    assert.deepEqual(
      page.content.map((l) => l.leadNumber),
      ['L-124', 'L-123', 'L-118', 'L-117', 'L-116'],
    );
    assert.equal(page.content[0].stage, 'NEW');
  });

  test('a stage change keeps no reason', () => {
    const { data } = demo();
    assert.deepEqual(data('PATCH', '/api/crm/leads/l3/stage', { stage: 'QUOTED', reason: 'Asked for a quote' }), {
      id: 'l3',
      leadNumber: 'L-116',
      fullName: 'Mama Mboga Shop',
      phone: '0733777888',
      stage: 'QUOTED',
      source: 'WALK_IN',
      notes: 'Hotspot for customers',
    });
  });

  test('a decided approval leaves the pending page', () => {
    const { data } = demo();
    assert.equal(data('POST', '/api/approvals/a1/approve', { note: 'ok' }).status, 'APPROVED');
    assert.deepEqual(ids(data('GET', '/api/approvals?status=PENDING&size=50').content), ['a2', 'a3']);
    assert.equal(data('POST', '/api/approvals/a3/reject', {}).status, 'REJECTED');
    assert.deepEqual(ids(data('GET', '/api/approvals').content), ['a2']);
  });

  test('changes to unknown records fail with 404', () => {
    const { call } = demo();
    for (const [method, path] of [
      ['PATCH', '/api/tickets/t99/status'],
      ['PATCH', '/api/tickets/t99/assign'],
      ['POST', '/api/tickets/t99/attachments'],
      ['PATCH', '/api/crm/leads/l99/stage'],
      ['POST', '/api/approvals/a99/approve'],
    ]) {
      assert.deepEqual(
        call(method, path, { status: 'NEW' }),
        { status: 404, body: { success: false, message: 'Not found' } },
        path,
      );
    }
  });

  test('answers are copies: changing one does not change the data', () => {
    const { data } = demo();
    const day = data('GET', '/api/tickets/technician-dashboard');
    day.jobs[0].status = 'CLOSED';
    assert.equal(data('GET', '/api/tickets/t1').status, 'NEW');
  });

  test('separate demos share nothing', () => {
    const a = demo();
    const b = demo();
    a.data('POST', '/api/approvals/a1/approve', {});
    a.call('POST', '/api/auth/login', { email: 'tech@x', password: 'vexa' });
    assert.deepEqual(ids(b.data('GET', '/api/approvals').content), ['a1', 'a2', 'a3']);
    assert.equal(b.d.role, 'admin');
  });
});
