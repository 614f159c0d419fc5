// The sales screen's rules, apart from any screen: distances to nodes, free ports, the
// point in a pasted text, the pipeline counters and what a stage change needs.

import { t } from '../lib/lang.js';
import { listOf } from '../lib/lists.js';

/** Lead stages (code, key of its words) in the order of the stage choice. */
export const STAGES = ['NEW', 'CONTACTED', 'QUALIFIED', 'SURVEY', 'QUOTED', 'WON', 'LOST'].map((code) => [
  code,
  'code.' + code,
]);

export const RADIUS_M = 300;
// Device look-ups per check are bounded whatever the service returns; a farther node
// would never be the one offered anyway.
export const MAX_NODES = 4;
const METRES_PER_DEGREE = 111320;

/**
 * Metres from a point to a node by the flat-earth approximation, which is well within a
 * metre at the few hundred metres a coverage check looks at.
 */
export function distanceM(lat, lon, nodeLat, nodeLon) {
  const north = (nodeLat - lat) * METRES_PER_DEGREE;
  const east = (nodeLon - lon) * METRES_PER_DEGREE * Math.cos((lat * Math.PI) / 180);
  return Math.round(Math.sqrt(north * north + east * east));
}

/**
 * The nodes nearest the point first, each with its distance `d`; nodes at the same
 * distance keep the service's order. Nodes without a position are left out.
 * @param {number} lat @param {number} lon @param {object[]} nodes @param {number} [max]
 */
export function nearestNodes(lat, lon, nodes, max = MAX_NODES) {
  return (
    listOf(nodes)
      .filter((n) => n && n.latitude != null)
      .map((n) => ({ ...n, d: distanceM(lat, lon, Number(n.latitude), Number(n.longitude)) }))
      // A node without a longitude has no distance; sorting on it would scramble the rest.
      .filter((n) => Number.isFinite(n.d))
      .sort((a, b) => a.d - b.d)
      .slice(0, max)
  );
}

/** Free and total ports over a node's splitters; a missing count is 0. */
export function portsOf(devices) {
  let free = 0;
  let total = 0;
  for (const dev of listOf(devices)) {
    free += Number(dev && dev.freePorts) || 0;
    total += Number(dev && dev.totalPorts) || 0;
  }
  return { free, total };
}

/** The nearest of the checked nodes with at least one free port, or null. */
export function bestNode(nodes) {
  return nodes.find((n) => n.free > 0) ?? null;
}

// A number is an optional minus, digits and an optional decimal part; the pair is the
// first two such numbers joined by a comma, so a pasted map link works as well.
const PAIR = /(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)/;

/** The first "latitude, longitude" pair in a text, or null. Ranges are not checked. */
export function parsePoint(text) {
  const m = PAIR.exec(String(text ?? ''));
  return m ? { lat: Number(m[1]), lon: Number(m[2]) } : null;
}

/** The three pipeline counters; all 0 without statistics. */
export function pipeline(stats) {
  if (!stats) return { open: 0, surveys: 0, won: 0 };
  const by = stats.byStage || {};
  const count = (stage) => Number(by[stage]) || 0;
  return {
    open: (Number(stats.total) || 0) - count('WON') - count('LOST'),
    surveys: count('SURVEY'),
    won: count('WON'),
  };
}

/** Why a stage change cannot be saved as typed, or null. */
export function stageRefusal(lead, answer) {
  return answer.stage !== lead.stage && answer.stage === 'LOST' && !answer.reason
    ? { field: 'reason', message: t('sales.whyLost') }
    : null;
}
