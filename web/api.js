// Backend client: the one road from the screens to the Norvane service.
//
// Every call goes through `send`, which adds the headers, picks the transport (demo
// backend, host relay, or same-origin requests in a plain browser), reads the
// service's status and envelope, and turns every failure into an ApiError whose
// message can be shown to the person as it is.

import { demoFetch } from './demo.js';
import { t as say } from './lib/lang.js';

/**
 * The service's usual answer shape.
 * @typedef {object} Envelope
 * @property {boolean} success
 * @property {string} [message] text meant for the person
 * @property {*} data the payload
 */

/**
 * What the client needs to know about the signed-in person.
 * @typedef {object} ClientSession
 * @property {string} token bearer token
 * @property {string} tenant company code
 */

/**
 * What a transport hands back: the HTTP status and the raw response text.
 * @typedef {object} RawAnswer
 * @property {number} status
 * @property {string} body
 */

/**
 * A file to post as a one-part multipart form.
 * @typedef {object} Upload
 * @property {string} field form part name
 * @property {string} fileName
 * @property {string} contentType media type of the file
 * @property {string} data the file's bytes in Base64
 */

export const DEMO_CODE = 'DEMO';

/**
 * What happened to a call, decided once, here at the boundary; nothing past it reads the texts.
 * - `refused`: the app or the host would not send it (a bad path or method, a file it cannot
 *   take): trying again changes nothing, so it is never kept as offline work;
 * - `no-answer`: no connection, or the answer broke off: it may have reached the service;
 * - `timeout`: the service took too long: it may have reached the service;
 * - `status`: the service answered no, with `status` and its `message`;
 * - `signed-out`: the service no longer takes the session (401).
 * @typedef {'refused'|'no-answer'|'timeout'|'status'|'signed-out'} ErrorKind
 */
const ERROR_KINDS = Object.freeze(['refused', 'no-answer', 'timeout', 'status', 'signed-out']);

export class ApiError extends Error {
  /**
   * @param {number} status HTTP status; 200 when the envelope said no; 0 when nothing answered
   * @param {string} [message] text for the person
   * @param {ErrorKind} [kind] what happened; by default read from the status
   */
  constructor(status, message, kind) {
    super(message ? String(message) : say('error.tryAgain'));
    this.name = 'ApiError';
    this.status = Number(status) || 0;
    /** @type {ErrorKind} */
    this.kind = ERROR_KINDS.includes(kind)
      ? kind
      : this.status === 401
        ? 'signed-out'
        : this.status === 0
          ? 'no-answer'
          : 'status';
  }
}

/** The service no longer takes the session: the person must sign in again. */
export const isSignedOut = (e) => e instanceof ApiError && e.kind === 'signed-out';

/** No answer came (none at all, or too late): the call may still have reached the service. */
export const isUnanswered = (e) => e instanceof ApiError && (e.kind === 'no-answer' || e.kind === 'timeout');

// The host's failure texts (the relay's contract) and what each means. Anything else the
// host or the demo raises is a fault on this side, and so a refusal: sent again, it fails again.
const HOST_FAILURES = { network: 'no-answer', timeout: 'timeout' };

// The key of what the person reads when the host refuses to send a request: the host's
// texts are the relay's contract, not sentences for people.
const HOST_REFUSALS = {
  'bad path': 'error.couldNotSend',
  'bad method': 'error.couldNotSend',
  'body too large': 'error.tooLarge',
  'message too large': 'error.tooLarge',
  'bad file': 'error.badPhoto',
  'file too large': 'error.photoTooLarge',
  'bad file type': 'error.badFileType',
  'bad file name': 'error.badFileName',
};

/** The host's failure text: the bridge rejects with a plain text, or an Error holding it. */
const hostText = (error) => (typeof error === 'string' ? error : error instanceof Error ? error.message : '');

/** The person's words for a host refusal, or null when the failure is not one. */
function refusalText(error, viaBridge) {
  const t = hostText(error);
  return viaBridge && Object.hasOwn(HOST_REFUSALS, t) ? say(HOST_REFUSALS[t]) : null;
}

const answeredListeners = new Set();

/** Calls `fn` whenever the service answers with success: the way to it is open again. */
export function onAnswered(fn) {
  answeredListeners.add(fn);
  return () => answeredListeners.delete(fn);
}

/** The kind of a transport failure: the host's error text, or a failure of the platform's own request. */
function failureKind(error, company, viaBridge) {
  if (company === DEMO_CODE) return 'refused';
  if (!viaBridge) return error instanceof TypeError || (error && error.name === 'AbortError') ? 'no-answer' : 'refused';
  const text = hostText(error);
  return Object.hasOwn(HOST_FAILURES, text) ? HOST_FAILURES[text] : 'refused';
}

// The host defines its bridge before any page script runs, so one look at load time
// is enough; without it we are in a plain browser and talk to our own origin.
const hostBridge = globalThis.__hostBridge;
const bridge = hostBridge && typeof hostBridge.runCommand === 'function' ? hostBridge : null;

/** @type {ClientSession|null} */
let session = null;

/** @param {ClientSession|null} s */
export function setSession(s) {
  session = s ? { token: s.token, tenant: s.tenant } : null;
}

function offline() {
  return typeof navigator !== 'undefined' && navigator !== null && navigator.onLine === false;
}

// The person sees the same words for every failure to get an answer; the kind tells them apart.
const unreachable = () => say(offline() ? 'error.offline' : 'error.unreachable');

function text(v) {
  return typeof v === 'string' && v !== '' ? v : '';
}

function base64Bytes(data) {
  const bin = atob(data);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

function sameOrigin(path) {
  // The path already starts with /api/; the extra prefix is what the development
  // server strips before forwarding to the service.
  return '/api' + path;
}

/** @returns {Promise<RawAnswer>} */
async function transport(company, method, path, body, bodyText, headers, upload) {
  if (company === DEMO_CODE) return demoFetch(method, path, body);
  if (upload && bridge) {
    return bridge.runCommand('api_upload', {
      path,
      headers,
      field: upload.field,
      fileName: upload.fileName,
      contentType: upload.contentType,
      data: upload.data,
    });
  }
  if (upload) {
    const form = new FormData();
    form.append(upload.field, new Blob([base64Bytes(upload.data)], { type: upload.contentType }), upload.fileName);
    const res = await globalThis.fetch(sameOrigin(path), { method, headers, body: form });
    return { status: res.status, body: await res.text() };
  }
  if (bridge) {
    return bridge.runCommand('api', { method, path, headers, body: bodyText ?? null });
  }
  const init = { method, headers };
  if (bodyText !== undefined) init.body = bodyText;
  const res = await globalThis.fetch(sameOrigin(path), init);
  return { status: res.status, body: await res.text() };
}

/**
 * @param {string} method
 * @param {string} path begins with /api/, may carry a query
 * @param {*} [body] sent as JSON
 * @param {{tenant?: string, upload?: Upload, signIn?: boolean}} [options]
 */
async function send(method, path, body, options = {}) {
  const own = options.tenant !== undefined && options.tenant !== null;
  const company = own ? options.tenant : session ? session.tenant : '';
  const upload = options.upload || null;

  /** @type {Record<string,string>} */
  const headers = { Accept: 'application/json' };
  if (session && session.token && !(own && options.tenant !== '')) {
    headers.Authorization = 'Bearer ' + session.token;
  }
  if (company) headers['X-Tenant-Code'] = company;

  let bodyText;
  if (body !== undefined && body !== null && !upload) {
    bodyText = JSON.stringify(body);
    headers['Content-Type'] = 'application/json';
  }

  let answer;
  try {
    answer = await transport(company, method, path, body, bodyText, headers, upload);
  } catch (e) {
    const kind = failureKind(e, company, !!bridge);
    throw new ApiError(0, (kind === 'refused' && refusalText(e, !!bridge)) || unreachable(), kind);
  }
  if (!answer || typeof answer !== 'object' || typeof answer.status !== 'number') {
    throw new ApiError(0, unreachable(), 'refused');
  }

  const status = answer.status;
  let json = null;
  const raw = typeof answer.body === 'string' ? answer.body : '';
  if (raw !== '') {
    try {
      json = JSON.parse(raw);
    } catch {
      json = null;
    }
  }
  const record = json !== null && typeof json === 'object' && !Array.isArray(json) ? json : null;
  const message = record ? text(record.message) : '';

  // A 401 to the sign-in itself is a refused password, not a lost session: the person
  // stays on the form and reads why.
  if (status === 401 && options.signIn) throw new ApiError(401, message || say('error.wrongSignIn'), 'status');
  if (status === 401) throw new ApiError(401, say('error.signInAgain'));
  if (status === 403) throw new ApiError(403, message || say('error.noAccess'));
  if (status < 200 || status > 299 || (record && record.success === false)) {
    throw new ApiError(status, message);
  }
  if (company !== DEMO_CODE) {
    for (const fn of [...answeredListeners]) {
      try {
        fn();
      } catch {
        /* a listener must not fail the call */
      }
    }
  }
  if (record && Object.hasOwn(record, 'success') && Object.hasOwn(record, 'data')) return record.data;
  return json;
}

/**
 * Query text from a record, keeping false and 0 but not absent, null or empty values.
 * In text, "." is percent-encoded too (the service decodes it to the same text): the host
 * refuses any path holding "..", so a typed "Mr.. Kamau" must not reach it as two dots.
 * Numbers cannot hold two dots and stay readable.
 */
function q(params) {
  const pairs = [];
  for (const [key, value] of Object.entries(params || {})) {
    if (value === undefined || value === null || value === '') continue;
    const text = encodeURIComponent(String(value));
    pairs.push(key + '=' + (typeof value === 'number' ? text : text.replace(/\./g, '%2E')));
  }
  return pairs.length ? '?' + pairs.join('&') : '';
}

// Ids from the service go into paths as one encoded segment each, so an odd id can never
// point a request, token and all, at another endpoint ("%" in a path is refused by the host).
const seg = (id) => encodeURIComponent(String(id));

export const api = {
  // Sign-in and session. Sign-in and the company look-up name their own company and so carry no token.
  login: (tenantCode, email, password) =>
    send('POST', '/api/auth/login', { tenantCode, email, password }, { tenant: tenantCode, signIn: true }),
  refresh: () => send('POST', '/api/auth/refresh'),
  permissions: () => send('GET', '/api/auth/permissions'),
  companyInfo: (code) => send('GET', '/api/public/tenant-info' + q({ tenantCode: code }), undefined, { tenant: code }),

  // Tickets; a technician's jobs are the tickets assigned to them.
  techDashboard: () => send('GET', '/api/tickets/technician-dashboard'),
  tickets: (f = {}) => send('GET', '/api/tickets' + q({ size: 50, ...f })),
  ticket: (id) => send('GET', `/api/tickets/${seg(id)}`),
  ticketMeta: () => send('GET', '/api/tickets/meta'),
  setStatus: (id, status, resolution) => send('PATCH', `/api/tickets/${seg(id)}/status`, { status, resolution }),
  assign: (id, userId) => send('PATCH', `/api/tickets/${seg(id)}/assign`, { userId }),
  comment: (id, body, isInternal = true) => send('POST', `/api/tickets/${seg(id)}/comments`, { body, isInternal }),
  attach: (id, fileName, contentType, data) =>
    send('POST', `/api/tickets/${seg(id)}/attachments`, {}, { upload: { field: 'file', fileName, contentType, data } }),
  newTicket: (t) => send('POST', '/api/tickets', t),
  ticketsFor: (subscriberId) => send('GET', `/api/tickets/by-subscriber/${seg(subscriberId)}`),
  technicians: () => send('GET', '/api/subscribers/technicians'),
  // `recordedAt` (a service time) only for a position sent later than it was taken.
  ping: (latitude, longitude, accuracy, recordedAt) =>
    send('POST', '/api/technicians/location-ping', {
      latitude,
      longitude,
      accuracy,
      deviceInfo: 'Rodorav Avav app',
      recordedAt,
    }),

  // Customers.
  search: (query) => send('GET', '/api/subscribers/search' + q({ query })),
  subscriber: (id) => send('GET', `/api/subscribers/${seg(id)}`),
  timeline: (id) => send('GET', `/api/subscribers/${seg(id)}/timeline`),
  activeSubscription: (id) => send('GET', `/api/subscriptions/subscriber/${seg(id)}/active`),
  sessions: (username) => send('GET', '/api/sessions' + q({ search: username, size: 5 })),
  redial: (id) => send('POST', `/api/subscribers/${seg(id)}/redial`),
  extend: (subscriptionId, days, notes) =>
    send('POST', `/api/subscriptions/${seg(subscriptionId)}/quick-extend`, { daysGranted: days, notes }),
  stk: (subscriberId, amount, phone) => send('POST', '/api/payments/mpesa/stk-push', { subscriberId, amount, phone }),
  stkStatus: (checkoutId) => send('GET', '/api/payments/stk-status' + q({ checkoutId })),
  cash: (subscriberId, amount, providerRef) =>
    send('POST', '/api/payments/manual', { subscriberId, amount, providerRef, provider: 'CASH' }),
  device: (id) => send('GET', `/api/network-devices/${seg(id)}`),

  // Sales.
  leads: (f = {}) => send('GET', '/api/crm/leads' + q({ size: 50, ...f })),
  leadStats: () => send('GET', '/api/crm/leads/stats'),
  newLead: (l) => send('POST', '/api/crm/leads', l),
  leadStage: (id, stage, reason) => send('PATCH', `/api/crm/leads/${seg(id)}/stage`, { stage, reason }),
  nearby: (lat, lon, radiusM = 300) => send('GET', '/api/infrastructure/nodes/nearby' + q({ lat, lon, radiusM })),
  passives: (nodeId) => send('GET', `/api/infrastructure/nodes/${seg(nodeId)}/passive-devices`),

  // Admin.
  summary: () => send('GET', '/api/dashboard/summary'),
  approvals: () => send('GET', '/api/approvals?status=PENDING&size=50'),
  approve: (id, note) => send('POST', `/api/approvals/${seg(id)}/approve`, { note }),
  reject: (id, note) => send('POST', `/api/approvals/${seg(id)}/reject`, { note }),
  alerts: () => send('GET', '/api/network-devices/monitoring/alerts'),
  losOnus: () => send('GET', '/api/network-devices/onus?phaseState=los&size=20'),
};
