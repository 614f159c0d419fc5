// Demo company: answers every request of the company DEMO from sample data held in
// memory, in the service's own shapes, so each screen can be tried without an
// account or a network. Nothing here reads headers or tokens.
//
// The data and the routes live in `createDemo`, so that tests (and the fake service
// used for end-to-end runs) can have a fresh, independent copy; the page uses the one
// instance made when this module loads.

import { lower, serviceTime } from './lib/text.js';

const HOUR = 3600 * 1000;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;

export const DEMO_PASSWORD = 'vexa';
const TOKEN_PREFIX = 'demo-token-';

const TECH = [
  'SYSTEM:DASHBOARD:VIEW',
  'HELPDESK:TICKETS:VIEW',
  'HELPDESK:TICKETS:CREATE',
  'HELPDESK:TICKETS:EDIT',
  'BILLING:SUBSCRIBERS:VIEW',
  'BILLING:SUBSCRIPTIONS:VIEW',
  'RADIUS:SESSIONS:VIEW',
  'NETWORK:DEVICE:VIEW',
  'NETWORK:DEVICE:EDIT',
];
const SUPPORT = [
  'SYSTEM:DASHBOARD:VIEW',
  'HELPDESK:TICKETS:VIEW',
  'HELPDESK:TICKETS:VIEW_ALL',
  'HELPDESK:TICKETS:CREATE',
  'HELPDESK:TICKETS:EDIT',
  'HELPDESK:TICKETS:ASSIGN',
  'BILLING:SUBSCRIBERS:VIEW',
  'BILLING:SUBSCRIBERS:EDIT',
  'BILLING:PAYMENTS:VIEW',
  'BILLING:PAYMENTS:EDIT',
  'BILLING:SUBSCRIPTIONS:VIEW',
  'BILLING:SUBSCRIPTIONS:UPDATE',
  'CRM:CUSTOMERS:VIEW',
];
const SALES = [
  'CRM:LEADS:VIEW',
  'CRM:LEADS:CREATE',
  'CRM:LEADS:EDIT',
  'BILLING:SUBSCRIBERS:VIEW',
  'HELPDESK:TICKETS:CREATE',
];
const ADMIN = [
  ...new Set([...TECH, ...SUPPORT, ...SALES]),
  'HELPDESK:TICKETS:CLOSE',
  'BILLING:APPROVALS:VIEW',
  'BILLING:APPROVALS:MANAGE',
  'REPORTS:REVENUE:VIEW',
  'REPORTS:SUBSCRIBERS:VIEW',
];

/** Permission codes of each demo role. */
export const DEMO_PERMISSIONS = Object.freeze({
  tech: Object.freeze(TECH),
  support: Object.freeze(SUPPORT),
  sales: Object.freeze(SALES),
  admin: Object.freeze(ADMIN),
});

/** The person behind each demo role. */
export const DEMO_PEOPLE = Object.freeze({
  tech: Object.freeze({ fullName: 'Victor Omondi', userId: 'u-tech', role: 'Tech' }),
  support: Object.freeze({ fullName: 'Beatrice Chebet', userId: 'u-support', role: 'Support' }),
  sales: Object.freeze({ fullName: 'Collins Mwenda', userId: 'u-sales', role: 'Sales' }),
  admin: Object.freeze({ fullName: 'Sample Admin', userId: 'u-admin', role: 'Admin' }),
});

/** The role that an e-mail address signs in as. */
export function roleForEmail(email) {
  const e = lower(email);
  if (e.startsWith('tech')) return 'tech';
  if (e.startsWith('support')) return 'support';
  if (e.startsWith('sales')) return 'sales';
  return 'admin';
}

/** The service's local time text (UTC+3, no zone) of an instant in milliseconds. */
export const timeText = serviceTime;

// Answer forms, as the host's relay hands them over.
const envelope = (data, message = 'OK') => ({ status: 200, body: JSON.stringify({ success: true, message, data }) });
const bare = (record) => ({ status: 200, body: JSON.stringify(record) });
const failure = (status, message) => ({ status, body: JSON.stringify({ success: false, message }) });
const pageOf = (list) => ({
  content: list,
  totalElements: list.length,
  totalPages: 1,
  number: 0,
  size: 50,
  first: true,
  last: true,
});

function sampleData(now) {
  const at = (offset) => timeText(now + offset);

  const subscriber = (id, firstName, lastName, phone, own) => ({
    id,
    username: phone,
    firstName,
    lastName,
    fullName: `${firstName} ${lastName}`,
    phone,
    accountNumber: 'SF' + id.slice(-4),
    status: 'ACTIVE',
    onlineStatus: 'ONLINE',
    online: true,
    address: 'Mirema Drive',
    serviceType: 'PPPOE',
    expiryDate: at(20 * DAY),
    daysToExpiry: 20,
    planName: 'Home 10 Mbps',
    onuDeviceId: 'onu-' + id,
    onuDeviceName: 'ONU ' + firstName,
    onuTr069Linked: true,
    ...own,
  });

  const subscribers = [
    subscriber('s-1001', 'Felix', 'Barasa', '0733456789', {
      onlineStatus: 'OFFLINE',
      online: false,
      lastOnlineAt: at(-4.2 * HOUR),
      daysToExpiry: 25,
    }),
    subscriber('s-1002', 'Joy', 'Wairimu', '0712345789', { daysToExpiry: 3, expiryDate: at(3 * DAY) }),
    subscriber('s-1003', 'Dennis', 'Kibet', '0722000111', { planName: 'Home 20 Mbps' }),
    subscriber('s-1004', 'Lilian', 'Moraa', '0711222333', { onlineStatus: 'CONNECTED_NO_INTERNET', online: true }),
  ];

  const tickets = [
    {
      id: 't1',
      ticketNumber: 'T-2291',
      subject: 'No internet since morning',
      status: 'NEW',
      priority: 'HIGH',
      category: 'CONNECTIVITY',
      subscriberId: 's-1001',
      subscriberName: 'Felix Barasa',
      subscriberPhone: '0733456789',
      assignedToId: 'u-tech',
      assignedToName: 'Victor Omondi',
      createdAt: at(-3 * HOUR),
      slaDueAt: at(HOUR),
      overdue: false,
      latitude: -1.2195,
      longitude: 36.8868,
      description: 'Customer says the LOS light is red. Two neighbours on the same port are also down.',
    },
    {
      id: 't2',
      ticketNumber: 'T-2290',
      subject: 'New installation: Sunrise Apt B4',
      status: 'ACKNOWLEDGED',
      priority: 'MEDIUM',
      category: 'PROVISIONING',
      subscriberName: 'Faith Wambua',
      subscriberPhone: '0700111222',
      assignedToId: 'u-tech',
      assignedToName: 'Victor Omondi',
      createdAt: at(-20 * HOUR),
      slaDueAt: at(5 * HOUR),
      overdue: false,
      latitude: -1.2201,
      longitude: 36.8875,
      description: 'Install 10 Mbps. Closure C-17, port 4 reserved.',
    },
    {
      id: 't3',
      ticketNumber: 'T-2287',
      subject: 'Slow speeds in the evening',
      status: 'NEW',
      priority: 'LOW',
      category: 'SERVICE_DEGRADATION',
      subscriberId: 's-1003',
      subscriberName: 'Dennis Kibet',
      subscriberPhone: '0722000111',
      createdAt: at(-30 * HOUR),
      slaDueAt: at(-2 * HOUR),
      overdue: true,
    },
    {
      id: 't4',
      ticketNumber: 'T-2285',
      subject: 'Paid but still disconnected',
      status: 'NEW',
      priority: 'CRITICAL',
      category: 'PAYMENT_ISSUE',
      subscriberId: 's-1004',
      subscriberName: 'Lilian Moraa',
      subscriberPhone: '0711222333',
      createdAt: at(-0.5 * HOUR),
      slaDueAt: at(0.5 * HOUR),
      overdue: false,
    },
  ];

  const comments = {
    t1: [
      {
        id: 'c1',
        authorName: 'Beatrice (support)',
        body: 'Called customer, confirmed red LOS light.',
        isInternal: true,
        createdAt: at(-2.5 * HOUR),
      },
    ],
  };

  const technicians = [
    { id: 'u-tech', name: 'Victor Omondi', phone: '0711000001' },
    { id: 'u-tech2', name: 'Hassan Juma', phone: '0711000002' },
  ];

  const leads = [
    {
      id: 'l1',
      leadNumber: 'L-118',
      fullName: 'Sunrise Apartments (24 units)',
      phone: '0700333444',
      stage: 'SURVEY',
      source: 'FIELD_SALES',
      nextFollowUpAt: at(4 * HOUR),
      followUpOverdue: false,
      notes: 'Survey 14:00',
      expectedMonthlyValue: 36000,
    },
    {
      id: 'l2',
      leadNumber: 'L-117',
      fullName: 'Moses Langat',
      phone: '0722555666',
      stage: 'CONTACTED',
      source: 'PHONE',
      nextFollowUpAt: at(-2 * HOUR),
      followUpOverdue: true,
      notes: 'Wants 20 Mbps, called twice',
    },
    {
      id: 'l3',
      leadNumber: 'L-116',
      fullName: 'Mama Mboga Shop',
      phone: '0733777888',
      stage: 'NEW',
      source: 'WALK_IN',
      notes: 'Hotspot for customers',
    },
  ];

  // Fixed figures, deliberately not counted from the list above.
  const leadStats = {
    total: 18,
    byStage: { NEW: 7, CONTACTED: 5, SURVEY: 3, QUOTED: 3, WON: 7 },
    overdueFollowUps: 1,
  };

  const approvals = [
    {
      id: 'a1',
      actionType: 'MATCH_PAYMENT',
      actionLabel: 'Match payment',
      targetLabel: 'Joy Wairimu',
      requestedByName: 'Beatrice (support)',
      reason: 'KES 2,000 cash at the office, receipt #0451',
      createdAt: at(-HOUR),
      status: 'PENDING',
    },
    {
      id: 'a2',
      actionType: 'EXTEND_SUBSCRIPTION',
      actionLabel: 'Extend subscription',
      targetLabel: 'Dennis Kibet',
      requestedByName: 'Collins (support)',
      reason: '1 free day: outage on 2 Nov',
      createdAt: at(-1.4 * HOUR),
      status: 'PENDING',
    },
    {
      id: 'a3',
      actionType: 'SUSPEND_SUBSCRIBER',
      actionLabel: 'Suspend subscriber',
      targetLabel: 'Account SF0099',
      requestedByName: 'Beatrice (support)',
      reason: 'Abuse report from upstream',
      createdAt: at(-2 * HOUR),
      status: 'PENDING',
    },
  ];

  const timeline = [
    {
      id: 1,
      eventType: 'TICKET',
      description: 'Ticket T-2291 opened in the app',
      createdAt: at(-3 * HOUR),
      performedByName: 'Customer',
    },
    { id: 2, eventType: 'DEVICE', description: 'ONU went offline (LOS)', createdAt: at(-4.2 * HOUR) },
    { id: 3, eventType: 'PAYMENT', description: 'M-Pesa KES 2,000 · renewed', createdAt: at(-6 * DAY) },
    { id: 4, eventType: 'SMS', description: 'Reminder sent (3 days)', createdAt: at(-9 * DAY) },
  ];

  const summary = {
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
  };

  const alerts = {
    count: 2,
    alerts: [
      {
        id: 'al1',
        type: 'OPTICAL_DEGRADED',
        severity: 'ERROR',
        message: 'OLT-RUA-02 port 0/1/4: 3 ONUs lost light',
        createdAt: at(-4.2 * HOUR),
      },
      {
        id: 'al2',
        type: 'HIGH_CPU',
        severity: 'WARNING',
        message: 'Hotspot AP Kasarani Mall: CPU 92%',
        createdAt: at(-1.1 * HOUR),
      },
    ],
  };

  const dark = (id, name, linkedSubscriberName) => ({
    id,
    name,
    linkedSubscriberName,
    oltName: 'OLT-RUA-02',
    ponPort: '0/1/4',
    status: 'LOS',
  });
  const losOnus = {
    content: [
      dark('onu-s-1001', 'ONU Felix', 'Felix Barasa'),
      dark('onu-x2', 'ONU B3', 'Naomi Wafula'),
      dark('onu-x3', 'ONU B7', 'George Odhiambo'),
    ],
  };

  const company = { tenantCode: 'DEMO', companyName: 'Sample Fibre', primaryColor: '#4F46E5' };

  return {
    company,
    subscribers,
    tickets,
    comments,
    attachments: {},
    technicians,
    leads,
    leadStats,
    approvals,
    timeline,
    summary,
    alerts,
    losOnus,
  };
}

function isOpen(ticket) {
  return ticket.status !== 'RESOLVED' && ticket.status !== 'CLOSED';
}

function snapshot(s) {
  return {
    id: s.id,
    name: s.fullName,
    phone: s.phone,
    accountNumber: s.accountNumber,
    address: s.address,
    planName: s.planName,
    online: s.online,
    status: s.status,
    onuName: s.onuDeviceName,
    expiresAt: s.expiryDate,
    daysRemaining: s.daysToExpiry,
  };
}

const squash = (v) => lower(v).replace(/\s+/g, '');

/**
 * A self-contained demo backend: sample data with times relative to `loadedAt`, the
 * current role, and `answer`, which handles one request at once (no wait).
 * @param {number} [loadedAt] instant in milliseconds the sample times are relative to
 */
export function createDemo(loadedAt = Date.now()) {
  const data = sampleData(loadedAt);
  let role = 'admin';

  const ticketById = (id) => data.tickets.find((t) => t.id === id);
  const notFound = () => failure(404, 'Not found');

  // Each route: [method or null for any, route path pattern, handler(params, query, body)].
  // {x} is one path segment; {rest} is one or more characters of any kind.
  const table = [
    ['GET', '/api/public/tenant-info', () => envelope(data.company)],
    ['POST', '/api/auth/login', (p, query, body) => signIn(body)],
    [
      'POST',
      '/api/auth/refresh',
      () =>
        bare({
          token: TOKEN_PREFIX + role,
          expiresIn: WEEK,
          permissions: [...DEMO_PERMISSIONS[role]],
        }),
    ],
    ['GET', '/api/auth/permissions', () => bare({ authenticated: true, permissions: [...DEMO_PERMISSIONS[role]] })],
    [
      'GET',
      '/api/tickets/technician-dashboard',
      () => {
        const jobs = data.tickets.filter((t) => t.assignedToId === 'u-tech' && isOpen(t));
        return envelope({
          technicianName: 'Victor Omondi',
          openJobs: jobs.length,
          overdueJobs: jobs.filter((t) => t.overdue === true).length,
          dueToday: jobs.length,
          resolvedThisWeek: 6,
          jobs,
        });
      },
    ],
    [
      'GET',
      '/api/tickets',
      (p, query) => {
        let list = data.tickets;
        if (query.get('openOnly') === 'true') list = list.filter(isOpen);
        if (query.get('overdueOnly') === 'true') list = list.filter((t) => t.overdue === true);
        if (query.get('unassignedOnly') === 'true') list = list.filter((t) => !t.assignedToId);
        return envelope(pageOf(list));
      },
    ],
    [null, '/api/tickets/by-subscriber/{rest}', ([id]) => envelope(data.tickets.filter((t) => t.subscriberId === id))],
    [
      'GET',
      '/api/tickets/{x}',
      ([id]) => {
        const t = ticketById(id);
        if (!t) return notFound();
        const s = data.subscribers.find((x) => x.id === t.subscriberId);
        return envelope({
          ...t,
          subscriber: s ? snapshot(s) : null,
          callPhone: t.subscriberPhone,
          comments: data.comments[id] || [],
          attachments: data.attachments[id] || [],
        });
      },
    ],
    [
      null,
      '/api/tickets/{x}/status',
      ([id], query, body) => {
        const t = ticketById(id);
        if (!t) return notFound();
        t.status = body?.status;
        const resolution = body?.resolution;
        if (resolution !== undefined && resolution !== null && String(resolution) !== '') {
          const ms = Date.now();
          (data.comments[id] ||= []).push({
            id: 'c' + ms,
            authorName: 'You',
            body: 'Resolution: ' + resolution,
            isInternal: true,
            createdAt: timeText(ms),
          });
        }
        return envelope(t, 'Status updated');
      },
    ],
    [
      null,
      '/api/tickets/{x}/assign',
      ([id], query, body) => {
        const t = ticketById(id);
        if (!t) return notFound();
        t.assignedToId = body?.userId;
        // The demo has one technician with a full day; every choice lands on him.
        t.assignedToName = 'Victor Omondi';
        return envelope(t);
      },
    ],
    [
      null,
      '/api/tickets/{x}/comments',
      ([id], query, body) => {
        const ms = Date.now();
        const c = {
          id: 'c' + ms,
          authorName: 'You',
          body: body?.body,
          isInternal: body?.isInternal,
          createdAt: timeText(ms),
        };
        (data.comments[id] ||= []).push(c);
        return envelope(c);
      },
    ],
    [
      null,
      '/api/tickets/{x}/attachments',
      ([id], query, body) => {
        if (!ticketById(id)) return notFound();
        const ms = Date.now();
        // What a stand-in service read from the upload is kept with it; the page's own demo sends nothing.
        const about = body?.fileName ? { contentType: body.contentType ?? null, size: body.size ?? null } : {};
        (data.attachments[id] ||= []).push({
          id: 'f' + ms,
          fileName: body?.fileName || 'photo.jpg',
          createdAt: timeText(ms),
          ...about,
        });
        return envelope({ id: 'f1', fileName: 'photo.jpg' });
      },
    ],
    [
      'POST',
      '/api/tickets',
      (p, query, body) => {
        const ms = Date.now();
        const n = data.tickets.length;
        const s = data.subscribers.find((x) => x.id === body?.subscriberId);
        const t = {
          id: 't' + (n + 10),
          ticketNumber: 'T-' + (2300 + n),
          status: 'NEW',
          createdAt: timeText(ms),
          slaDueAt: timeText(ms + 4 * HOUR),
          overdue: false,
          subscriberName: s?.fullName,
          subscriberPhone: s?.phone,
          ...body,
        };
        t.assignedToName = body?.assignedToId ? 'Victor Omondi' : null;
        data.tickets.unshift(t);
        return envelope(t, 'Ticket created');
      },
    ],
    ['GET', '/api/subscribers/technicians', () => envelope(data.technicians)],
    ['POST', '/api/technicians/location-ping', () => envelope(null)],
    [
      'GET',
      '/api/subscribers/search',
      (p, query) => {
        const needle = squash(query.get('query'));
        return envelope(
          data.subscribers.filter((s) => squash(`${s.fullName}${s.phone}${s.accountNumber}`).includes(needle)),
        );
      },
    ],
    [null, '/api/subscribers/{x}', ([id]) => envelope(data.subscribers.find((s) => s.id === id) ?? null)],
    [null, '/api/subscribers/{x}/timeline', () => envelope(data.timeline)],
    [null, '/api/subscribers/{x}/redial', () => envelope(null, 'Reconnect requested')],
    [
      null,
      '/api/subscriptions/subscriber/{x}/active',
      ([id]) => envelope({ id: 'sub-' + id, status: 'ACTIVE', price: 2000, planName: 'Home 10 Mbps' }),
    ],
    [
      null,
      '/api/subscriptions/{x}/quick-extend',
      (p, query, body) =>
        envelope({ pendingApproval: role !== 'admin', approvalRequestId: 'a9', daysGranted: body?.daysGranted }),
    ],
    ['GET', '/api/sessions', () => envelope({ sessions: [], totalCount: 0 })],
    [
      'POST',
      '/api/payments/mpesa/stk-push',
      () => bare({ checkoutRequestId: 'ws_demo', message: 'STK prompt sent to the customer' }),
    ],
    // The demo payment never completes; the screen's polling gives up on its own.
    ['GET', '/api/payments/stk-status', () => bare({ status: 'WAITING', confirmed: false })],
    ['POST', '/api/payments/manual', (p, query, body) => bare({ id: 'p1', amount: body?.amount })],
    [
      null,
      '/api/network-devices/onu-{rest}',
      ([rest]) => {
        const id = 'onu-' + rest;
        const dead = id === 'onu-s-1001';
        return envelope({
          id,
          name: 'HG8145V5',
          status: dead ? 'LOS' : 'ONLINE',
          onuRxPower: dead ? null : '-19.8 dBm',
          oltName: 'OLT-RUA-02',
          ponPort: '0/1/4',
        });
      },
    ],
    ['GET', '/api/crm/leads', () => envelope(pageOf(data.leads))],
    ['GET', '/api/crm/leads/stats', () => envelope(data.leadStats)],
    [
      'POST',
      '/api/crm/leads',
      (p, query, body) => {
        const lead = { id: 'l' + Date.now(), leadNumber: 'L-' + (120 + data.leads.length), stage: 'NEW', ...body };
        data.leads.unshift(lead);
        return envelope(lead);
      },
    ],
    [
      null,
      '/api/crm/leads/{x}/stage',
      ([id], query, body) => {
        const lead = data.leads.find((l) => l.id === id);
        if (!lead) return notFound();
        lead.stage = body?.stage;
        return envelope(lead);
      },
    ],
    [
      'GET',
      '/api/infrastructure/nodes/nearby',
      (p, query) => {
        const lat = Number(query.get('lat'));
        const lon = Number(query.get('lon'));
        return envelope([
          {
            id: 'n1',
            name: 'Closure C-17',
            nodeType: 'SPLICE_CLOSURE',
            status: 'ACTIVE',
            latitude: lat + 0.0009,
            longitude: lon + 0.0007,
          },
          {
            id: 'n2',
            name: 'FAT Mirema-3',
            nodeType: 'FAT',
            status: 'ACTIVE',
            latitude: lat - 0.0016,
            longitude: lon + 0.0012,
          },
        ]);
      },
    ],
    [
      null,
      '/api/infrastructure/nodes/{x}/passive-devices',
      ([id]) =>
        envelope(
          id === 'n1'
            ? [{ id: 'pd1', name: 'Splitter 1:8', deviceType: 'SPLITTER', totalPorts: 8, freePorts: 6, usedPorts: 2 }]
            : [
                {
                  id: 'pd2',
                  name: 'Splitter 1:16',
                  deviceType: 'SPLITTER',
                  totalPorts: 16,
                  freePorts: 0,
                  usedPorts: 16,
                },
              ],
        ),
    ],
    ['GET', '/api/dashboard/summary', () => envelope(data.summary)],
    ['GET', '/api/approvals', () => envelope(pageOf(data.approvals.filter((a) => a.status === 'PENDING')))],
    [
      null,
      '/api/approvals/{x}/{decision}',
      ([id, decision]) => {
        const a = data.approvals.find((x) => x.id === id);
        if (!a) return notFound();
        a.status = decision === 'approve' ? 'APPROVED' : 'REJECTED';
        return envelope(a);
      },
    ],
    ['GET', '/api/network-devices/monitoring/alerts', () => envelope(data.alerts)],
    ['GET', '/api/network-devices/onus', () => envelope(data.losOnus)],
  ];

  const routes = table.map(([method, pattern, handler]) => {
    const exact = !pattern.includes('{');
    const source = pattern
      .replace(/[.*+?^$()|[\]\\]/g, '\\$&')
      .replace(/\{rest\}/g, '(.+)')
      .replace(/\{decision\}/g, '(approve|reject)')
      .replace(/\{x\}/g, '([^/]+)');
    return { method, exact, pattern, re: new RegExp('^' + source + '$'), handler };
  });

  function signIn(body) {
    if (body?.password !== DEMO_PASSWORD) {
      return {
        status: 401,
        body: JSON.stringify({ message: `Wrong email or password. In the demo the password is "${DEMO_PASSWORD}".` }),
      };
    }
    const email = lower(body?.email);
    role = roleForEmail(email);
    const person = DEMO_PEOPLE[role];
    return bare({
      token: TOKEN_PREFIX + role,
      tokenType: 'Bearer',
      expiresIn: WEEK,
      userId: person.userId,
      fullName: person.fullName,
      email,
      userType: 'TENANT_USER',
      tenantCode: 'DEMO',
      companyName: 'Sample Fibre',
      permissions: [...DEMO_PERMISSIONS[role]],
      role: person.role,
      enabledModules: ['CRM'],
    });
  }

  /**
   * Answers one request at once.
   * @returns {{status: number, body: string}}
   */
  function answer(method, path, body) {
    const cut = String(path).indexOf('?');
    const routePath = cut < 0 ? String(path) : String(path).slice(0, cut);
    const query = new URLSearchParams(cut < 0 ? '' : String(path).slice(cut + 1));
    for (const r of routes) {
      if (r.exact) {
        if (r.method !== method || r.pattern !== routePath) continue;
        return r.handler([], query, body);
      }
      if (r.method && r.method !== method) continue;
      const m = r.re.exec(routePath);
      if (m) return r.handler(m.slice(1), query, body);
    }
    return failure(404, 'Not available in the demo.');
  }

  return {
    answer,
    data,
    get role() {
      return role;
    },
    set role(r) {
      if (Object.hasOwn(DEMO_PERMISSIONS, r)) role = r;
    },
  };
}

const demo = createDemo();

/**
 * Answers a request of the demo company after 200 to 450 ms, like a service would.
 * @param {string} method
 * @param {string} path with an optional query
 * @param {*} [body] the request's body record
 * @returns {Promise<{status: number, body: string}>}
 */
export function demoFetch(method, path, body) {
  return new Promise((resolve, reject) => {
    setTimeout(
      () => {
        // The change happens when the answer is produced, not when it was asked for.
        try {
          resolve(demo.answer(method, path, body));
        } catch (e) {
          reject(e);
        }
      },
      200 + Math.random() * 250,
    );
  });
}
