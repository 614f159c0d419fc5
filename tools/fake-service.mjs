#!/usr/bin/env node
// A stand-in Norvane service for end-to-end runs of the page's real (non-demo) path:
// it answers the service routes from the demo backend's data and logic, but checks
// what the real service checks: the company header, sign-in with a password, and a
// bearer token that expires and can be renewed while it is still valid.
//
//   node tools/fake-service.mjs [--port N] [--tls-key key.pem --tls-cert cert.pem]
//                               [--token-ms N] [--password P]
//
// It prints its origin and listens on 127.0.0.1 only. To test a connection that comes and
// goes, it reads commands on its standard input, one a line, and answers each with a line:
// "down" (stop listening and cut every connection), "up" (listen again on the same port),
// "drop <METHOD> <path prefix>" (apply the next such request, then cut its connection
// in the middle of the answer), "refuse <METHOD> <path prefix> <status> <message>" (answer the next
// such request with that refusal, applying nothing) and "log" (the changes applied so far,
// as one JSON line). Sign in with the company code
// ACME (company "Acme Fibre"), any e-mail and the password "vexa"; as in the demo,
// the e-mail picks the role (tech…, support…, sales…, anything else admin).

import http from 'node:http';
import https from 'node:https';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { createDemo, DEMO_PASSWORD } from '../web/demo.js';

const WEEK = 7 * 24 * 3600 * 1000;
const MAX_BODY = 12 * 1024 * 1024;

const json = (status, record) => ({ status, body: JSON.stringify(record) });
const refusal = (status, message) => json(status, { success: false, message });

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) {
        reject(Object.assign(new Error('too large'), { tooLarge: true }));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/**
 * The parts of a multipart form body, each with its field name, file name, media type
 * and size in bytes; a body that cannot be read has none.
 * @param {string} type the request's content type, with its boundary
 * @param {Buffer} raw
 */
export function formParts(type, raw) {
  const m = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(type);
  if (!m) return [];
  const mark = Buffer.from('--' + (m[1] || m[2]));
  const parts = [];
  let at = raw.indexOf(mark);
  while (at >= 0) {
    const start = at + mark.length;
    if (raw.subarray(start, start + 2).toString('latin1') === '--') break;
    const next = raw.indexOf(mark, start);
    if (next < 0) return [];
    const part = raw.subarray(start + 2, next - 2);
    const split = part.indexOf('\r\n\r\n');
    if (split < 0) return [];
    const head = part.subarray(0, split).toString('utf8');
    const field = (re) => (re.exec(head) || [])[1] ?? null;
    parts.push({
      name: field(/\bname="([^"]*)"/i),
      fileName: field(/\bfilename="([^"]*)"/i),
      contentType: field(/^content-type:\s*(.+)$/im),
      size: part.length - split - 4,
    });
    at = next;
  }
  return parts;
}

function bearer(req) {
  const m = /^Bearer (\S+)$/.exec(req.headers.authorization || '');
  return m ? m[1] : null;
}

/**
 * Starts the fake service.
 * @param {object} [o]
 * @param {number} [o.port] 0 picks a free port
 * @param {{key: string|Buffer, cert: string|Buffer}|null} [o.tls] serve HTTPS with this key and certificate
 * @param {number} [o.tokenLifetimeMs] how long a token stays valid
 * @param {Record<string,string>} [o.tenants] accepted company codes and their names
 * @param {string} [o.password] the one password every account has
 * @param {(data: object) => void} [o.seed] may change the sample data before the first request
 * @param {(request: {method: string, path: string, headers: object, body: Buffer}) => any} [o.onRequest]
 *   sees every request before it is answered; the answer waits for what it returns (or
 *   for its promise), and a {status, body} it gives is sent instead of the service's
 * @param {(request: {method: string, path: string}) => ({delayMs?: number, cut?: 'before'|'after',
 *   refuse?: [number, string]}|null|undefined)} [o.chaos] a bad network, request by request: the
 *   request arrives `delayMs` late (not at all if its client left meanwhile); `cut` 'before' drops the connection without applying anything,
 *   'after' applies the request and cuts the answer half-way; `refuse` answers with that status
 *   and message, applying nothing. Nothing of it unless given.
 * @returns {Promise<{origin: string, close: () => Promise<void>, expireAll: () => void, tokens: Map, data: object,
 *   applied: string[][], down: () => Promise<void>, up: () => Promise<void>,
 *   dropAfterApplying: (method: string, prefix: string) => void,
 *   refuseNext: (method: string, prefix: string, status: number, message: string) => void}>}
 */
export function startFakeService({
  port = 0,
  tls = null,
  tokenLifetimeMs = WEEK,
  tenants = { ACME: 'Acme Fibre' },
  password = 'vexa',
  seed = null,
  onRequest = null,
  chaos = null,
} = {}) {
  const demo = createDemo();
  if (seed) seed(demo.data);
  /** token → { tenant, role, email, expiresAt } */
  const tokens = new Map();

  function issue(account) {
    const token = 'fk_' + randomBytes(24).toString('hex');
    tokens.set(token, { ...account, expiresAt: Date.now() + tokenLifetimeMs });
    return token;
  }

  function answerFor(method, path, tenant, token, body) {
    const cut = path.indexOf('?');
    const route = cut < 0 ? path : path.slice(0, cut);
    const query = new URLSearchParams(cut < 0 ? '' : path.slice(cut + 1));

    if (!tenant) return refusal(400, 'Company code missing.');

    if (method === 'GET' && route === '/api/public/tenant-info') {
      const code = query.get('tenantCode') || tenant;
      if (!Object.hasOwn(tenants, code)) return refusal(404, 'Company not found.');
      return json(200, {
        success: true,
        message: 'OK',
        data: { tenantCode: code, companyName: tenants[code], primaryColor: '#0F766E' },
      });
    }

    if (method === 'POST' && route === '/api/auth/login') {
      if (!body || typeof body !== 'object') return refusal(400, 'Company code, e-mail and password are required.');
      const code = String(body.tenantCode ?? '');
      if (code !== tenant) return refusal(400, 'Company code does not match.');
      if (!Object.hasOwn(tenants, code)) return refusal(404, 'Company not found.');
      if (body.password !== password || !body.email) return json(401, { message: 'Wrong email or password.' });
      // The demo's own sign-in decides the role and the person; this service
      // replaces the password check, the token and the company.
      const demoAnswer = demo.answer('POST', '/api/auth/login', { ...body, password: DEMO_PASSWORD });
      const record = JSON.parse(demoAnswer.body);
      const token = issue({ tenant: code, role: demo.role, email: record.email, userId: record.userId });
      return json(200, {
        ...record,
        token,
        expiresIn: tokenLifetimeMs,
        tenantCode: code,
        companyName: tenants[code],
      });
    }

    const account = token ? tokens.get(token) : undefined;
    if (!account || account.expiresAt <= Date.now()) {
      return json(401, { success: false, message: 'Unauthorized' });
    }
    if (account.tenant !== tenant) return refusal(403, 'This account belongs to another company.');

    demo.role = account.role;
    if (method === 'POST' && route === '/api/auth/refresh') {
      const record = JSON.parse(demo.answer(method, path, body).body);
      return json(200, { ...record, token: issue(account), expiresIn: tokenLifetimeMs });
    }
    const answer = demo.answer(method, path, body);
    if (method === 'POST' && /^\/api\/tickets\/[^/]+\/comments$/.test(route) && answer.status === 200) {
      // The real service says who wrote a note; the demo calls everyone "You".
      const id = JSON.parse(answer.body).data?.id;
      for (const list of Object.values(demo.data.comments)) {
        for (const c of list) if (c.id === id) c.authorId = account.userId;
      }
    }
    return answer;
  }

  /** Changes applied (every request but a read or a sign-in), in order: [method, path]. */
  const applied = [];
  /** Requests to apply and then leave unanswered, as a connection lost on the way back. */
  const drops = [];
  /** Requests to refuse without applying them: [method, path prefix, status, message]. */
  const refusals = [];
  /** Requests held unanswered until let go, as on a link that has stalled: [method, prefix, arrived, go]. */
  const holds = [];

  async function handle(req, res) {
    let answer;
    const url = req.url || '';
    let raw = Buffer.alloc(0);
    try {
      raw = await readBody(req);
    } catch (e) {
      answer = e.tooLarge ? refusal(413, 'File too large.') : refusal(400, 'Bad request.');
    }
    const fate = (chaos && chaos({ method: req.method, path: url })) || {};
    if (fate.delayMs) {
      // A slow link: a request whose client went away on the way never arrives whole.
      await new Promise((r) => setTimeout(r, fate.delayMs));
      if (req.socket.destroyed) return;
    }
    if (fate.cut === 'before') {
      req.socket.destroy();
      return;
    }
    const held = holds.findIndex(([method, prefix]) => method === req.method && url.startsWith(prefix));
    if (held >= 0) {
      const [, , reached, go] = holds.splice(held, 1)[0];
      reached();
      await go;
    }
    if (!answer && onRequest) {
      answer = (await onRequest({ method: req.method, path: url, headers: req.headers, body: raw })) || undefined;
    }
    if (!answer && !url.startsWith('/api/')) answer = refusal(404, 'Not found');
    if (!answer) {
      const type = String(req.headers['content-type'] || '');
      let body;
      if (type.startsWith('multipart/form-data')) {
        // The demo keeps no file, only what the one part said about it.
        const parts = formParts(type, raw);
        const file = parts.find((p) => p.name === 'file');
        if (!file) answer = refusal(400, 'File missing.');
        else if (parts.length !== 1) answer = refusal(400, 'One file per upload.');
        body = file ? { fileName: file.fileName, contentType: file.contentType, size: file.size } : {};
      } else if (raw.length && type.startsWith('application/json')) {
        try {
          body = JSON.parse(raw.toString('utf8'));
        } catch {
          answer = refusal(400, 'Malformed JSON.');
        }
      }
      const refuse = refusals.findIndex(([method, prefix]) => method === req.method && url.startsWith(prefix));
      if (!answer && fate.refuse) answer = refusal(...fate.refuse);
      if (!answer && refuse >= 0) {
        const [, , status, message] = refusals.splice(refuse, 1)[0];
        answer = refusal(status, message);
      }
      if (!answer) {
        const tenant = String(req.headers['x-tenant-code'] || '');
        answer = answerFor(req.method, url, tenant, bearer(req), body);
        if (req.method !== 'GET' && !url.startsWith('/api/auth/') && answer.status < 300)
          applied.push([req.method, url]);
      }
    }
    const drop = drops.findIndex(([method, prefix]) => method === req.method && url.startsWith(prefix));
    if (drop >= 0 || fate.cut === 'after') {
      // The head goes out, then the line dies in the body: no client can take that for an
      // answer, and none resends a request whose answer had begun.
      if (drop >= 0) drops.splice(drop, 1);
      const bytes = Buffer.from(answer.body);
      res.writeHead(answer.status, {
        'Content-Type': 'application/json; charset=utf-8',
        'Content-Length': bytes.length + 1,
      });
      res.write(bytes.subarray(0, 1), () => setTimeout(() => req.socket.destroy(), 20));
      return;
    }
    res.writeHead(answer.status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(answer.body);
  }

  const listener = (req, res) => {
    handle(req, res).catch(() => {
      if (!res.headersSent) res.writeHead(500, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ success: false, message: 'Internal error.' }));
    });
  };
  const server = tls ? https.createServer({ key: tls.key, cert: tls.cert }, listener) : http.createServer(listener);

  let listening = false;
  const listen = (at) =>
    new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(at, '127.0.0.1', () => {
        server.off('error', reject);
        listening = true;
        resolve(server.address().port);
      });
    });
  const stop = () =>
    new Promise((done) => {
      if (!listening) return done();
      listening = false;
      server.close(() => done());
      server.closeAllConnections();
    });

  return listen(port).then((bound) => {
    const origin = `${tls ? 'https' : 'http'}://127.0.0.1:${bound}`;
    return {
      origin,
      tokens,
      data: demo.data,
      applied,
      /** Makes every token issued so far expired, as if a week had passed. */
      expireAll: () => {
        for (const t of tokens.values()) t.expiresAt = 0;
      },
      /** The service goes away: nothing listens, open connections are cut. */
      down: stop,
      /** The service comes back on the same port. */
      up: () => (listening ? Promise.resolve() : listen(bound).then(() => {})),
      /** The next `method` request whose path starts with `prefix` is applied, then its connection cut mid-answer. */
      dropAfterApplying: (method, prefix) => {
        drops.push([method, prefix]);
      },
      /** The next `method` request whose path starts with `prefix` is refused with `status` and `message`. */
      refuseNext: (method, prefix, status, message) => {
        refusals.push([method, prefix, status, message]);
      },
      /**
       * The next `method` request whose path starts with `prefix` waits unanswered until let
       * go: answers `reached`, which settles when it arrives, and `letGo`.
       */
      holdNext: (method, prefix) => {
        let arrived;
        let go;
        const reached = new Promise((r) => (arrived = r));
        holds.push([method, prefix, arrived, new Promise((r) => (go = r))]);
        return { reached, letGo: () => go() };
      },
      close: stop,
    };
  });
}

/** Answers one control line of the command-line service. */
async function control(service, line) {
  const [word, ...rest] = line.trim().split(/\s+/);
  if (word === 'down') await service.down();
  else if (word === 'up') await service.up();
  else if (word === 'drop' && rest.length === 2) service.dropAfterApplying(rest[0], rest[1]);
  else if (word === 'refuse' && rest.length >= 3)
    service.refuseNext(rest[0], rest[1], Number(rest[2]), rest.slice(3).join(' '));
  else if (word === 'log') return JSON.stringify(service.applied);
  else return 'unknown';
  return 'ok';
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const opt = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
  };
  const key = opt('--tls-key');
  const cert = opt('--tls-cert');
  if (Boolean(key) !== Boolean(cert)) {
    console.error('--tls-key and --tls-cert go together');
    process.exit(2);
  }
  const options = { port: Number(opt('--port') ?? 0) };
  if (key) options.tls = { key: readFileSync(key), cert: readFileSync(cert) };
  if (opt('--token-ms')) options.tokenLifetimeMs = Number(opt('--token-ms'));
  if (opt('--password')) options.password = opt('--password');
  const service = await startFakeService(options);
  console.log(service.origin);
  const { createInterface } = await import('node:readline');
  const lines = createInterface({ input: process.stdin });
  // Commands are answered one by one, in order.
  let queue = Promise.resolve();
  lines.on('line', (line) => {
    queue = queue
      .then(() => control(service, line))
      .then(
        (reply) => console.log(reply),
        () => console.log('failed'),
      );
  });
  // Standard input closed: nobody can steer it any more, but it goes on serving.
  lines.on('close', () => {});
}
