// The Jobs screen's rules: which tickets are kept for reading offline, and how many jobs
// stay open once the actions still waiting have gone.

import { isClosed } from './ticket.js';

/** How many of the day's tickets are kept for reading offline. */
export const KEPT_JOBS = 30;

/** The ids of the jobs to keep for reading offline: the first ones listed, each once. */
export function keepForOffline(jobs, most = KEPT_JOBS) {
  const ids = [];
  for (const t of jobs) {
    const id = t && typeof t === 'object' && t.id != null && t.id !== '' ? String(t.id) : null;
    if (id && !ids.includes(id)) ids.push(id);
    if (ids.length === most) break;
  }
  return ids;
}

/** The service's open count, less the listed jobs that a waiting "Mark fixed" closes. */
export function openLeft(openJobs, rows) {
  if (typeof openJobs !== 'number') return openJobs;
  const closing = rows.filter((r) => r.unsent && !isClosed(r.said || {}) && isClosed(r.t || {})).length;
  return Math.max(0, openJobs - closing);
}
