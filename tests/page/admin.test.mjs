// The admin screens' pure parts, in Node: rights from permission codes, the grouping of
// dark terminals by OLT port, and the colours of request tags and alert dots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { holdSession } from '../../web/lib/session.js';
import { adminRights } from '../../web/screens/admin.js';
import { portGroups, tagColour, alertColour, irreversible } from '../../web/rules/admin.js';
import { DEMO_PERMISSIONS } from '../../web/demo.js';

test('rights follow the permission codes, never the role', () => {
  const none = { approve: false, revenue: false, summary: false, network: false };
  const cases = [
    [['BILLING:APPROVALS:VIEW'], { approve: true }],
    [['BILLING:APPROVALS:MANAGE'], { approve: true }],
    [['BILLING:REFUNDS_APPROVE'], { approve: true }],
    [['BILLING:REFUNDS_APPROVE:X'], {}],
    [['billing:approvals:view', 'billing:refunds_approve'], {}],
    [['SYSTEM:PLATFORM:MANAGE'], { approve: true, revenue: true }],
    [['REPORTS:REVENUE:VIEW'], { revenue: true }],
    [['SYSTEM:DASHBOARD:VIEW'], { summary: true }],
    [['NETWORK:DEVICE:VIEW'], { network: true }],
    [DEMO_PERMISSIONS.tech, { summary: true, network: true }],
    [DEMO_PERMISSIONS.sales, {}],
    [DEMO_PERMISSIONS.admin, { approve: true, revenue: true, summary: true, network: true }],
  ];
  try {
    for (const [perms, want] of cases) {
      holdSession({ token: 't', tenant: 'ACME', perms: [...perms] });
      assert.deepEqual(adminRights(), { ...none, ...want }, perms.join(','));
    }
    holdSession({ token: 't', tenant: 'ACME', perms: null });
    assert.deepEqual(adminRights(), none, 'no codes at all');
    holdSession(null);
    assert.deepEqual(adminRights(), none, 'nobody signed in');
  } finally {
    holdSession(null);
  }
});

const onu = (oltName, ponPort, linkedSubscriberName, name = 'ONU') => ({
  oltName,
  ponPort,
  linkedSubscriberName,
  name,
});

test('terminals without light are grouped by port, in the order each port first appears', () => {
  const cases = [
    [
      'three on one port: all names, no ellipsis',
      [onu('OLT-A', '0/1/4', 'Ann'), onu('OLT-A', '0/1/4', 'Ben'), onu('OLT-A', '0/1/4', 'Cy')],
      [{ key: 'OLT-A 0/1/4', count: 3, names: 'Ann, Ben, Cy' }],
    ],
    [
      'four on one port: three names and an ellipsis',
      [
        onu('OLT-A', '0/1/4', 'Ann'),
        onu('OLT-A', '0/1/4', 'Ben'),
        onu('OLT-A', '0/1/4', 'Cy'),
        onu('OLT-A', '0/1/4', 'Di'),
      ],
      [{ key: 'OLT-A 0/1/4', count: 4, names: 'Ann, Ben, Cy\u2026' }],
    ],
    [
      'ports keep their first order; the terminal name stands in for a missing customer',
      [onu('OLT-B', 2, 'Ann'), onu('OLT-A', 1, null, 'ONU 7'), onu('OLT-B', 2, '', 'ONU 9')],
      [
        { key: 'OLT-B 2', count: 2, names: 'Ann, ONU 9' },
        { key: 'OLT-A 1', count: 1, names: 'ONU 7' },
      ],
    ],
    [
      'a missing OLT name reads OLT; a missing port is left out; blanks around are dropped',
      [
        onu(null, '0/2/1', 'Ann'),
        onu('', '0/2/1', 'Ben'),
        onu('OLT-C', null, 'Cy'),
        onu(' OLT-D', ' ', 'Di'),
        onu(undefined, undefined, undefined, null),
        onu('OLT-E', 0, 'Ed'),
      ],
      [
        { key: 'OLT 0/2/1', count: 2, names: 'Ann, Ben' },
        { key: 'OLT-C', count: 1, names: 'Cy' },
        { key: 'OLT-D', count: 1, names: 'Di' },
        { key: 'OLT', count: 1, names: '' },
        { key: 'OLT-E 0', count: 1, names: 'Ed' },
      ],
    ],
    ['nothing sent', undefined, []],
    ['not a list', { content: [] }, []],
    [
      'holes in the list',
      [null, onu('OLT-A', 1, 'Ann')],
      [
        { key: 'OLT', count: 1, names: '' },
        { key: 'OLT-A 1', count: 1, names: 'Ann' },
      ],
    ],
  ];
  for (const [what, terminals, want] of cases) assert.deepEqual(portGroups(terminals), want, what);
});

test('request tags: removing service is bad, money is a warning, the rest plain', () => {
  const cases = [
    ['SUSPEND_SUBSCRIBER', 'bad'],
    ['TERMINATE_CONTRACT', 'bad'],
    ['MATCH_PAYMENT', 'warn'],
    ['SUSPEND_PAYMENT_PLAN', 'bad'],
    ['REFUND_PAYMENT', 'warn'],
    ['EXTEND_SUBSCRIPTION', ''],
    ['suspend_subscriber', ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [type, want] of cases) assert.equal(tagColour(type), want, String(type));
});

test('alert dots: errors bad, warnings warn, anything else plain', () => {
  const cases = [
    ['ERROR', 'bad'],
    ['WARNING', 'warn'],
    ['INFO', ''],
    ['CRITICAL', ''],
    ['error', ''],
    [null, ''],
  ];
  for (const [severity, want] of cases) assert.equal(alertColour(severity), want, String(severity));
});

test('requests whose approval cannot be taken back: suspensions, terminations and deletions', () => {
  const cases = [
    ['SUSPEND_SUBSCRIBER', true],
    ['TERMINATE_SERVICE', true],
    ['DELETE_SUBSCRIBER', true],
    ['delete_payment', true],
    ['MATCH_PAYMENT', false],
    ['EXTEND_SUBSCRIPTION', false],
    ['', false],
    [null, false],
    [undefined, false],
  ];
  for (const [type, want] of cases) assert.equal(irreversible(type), want, String(type));
});
