// Loopback servers for the relay's network tests. Makes a throw-away certificate
// authority, starts every server on 127.0.0.1 with a free port, prints one JSON line
// describing them, and exits when its standard input closes.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const HOST = '127.0.0.1';
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nvt-relay-'));
const openssl = (args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
const read = (name) => fs.readFileSync(path.join(dir, name), 'utf8');

function authority(name) {
  openssl([
    'req',
    '-x509',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:P-256',
    '-nodes',
    '-keyout',
    `${name}.key`,
    '-out',
    `${name}.pem`,
    '-days',
    '2',
    '-subj',
    `/CN=${name}`,
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign,cRLSign',
  ]);
}

function leaf(name, ca, san) {
  openssl([
    'req',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:P-256',
    '-nodes',
    '-keyout',
    `${name}.key`,
    '-out',
    `${name}.csr`,
    '-subj',
    `/CN=${name}`,
  ]);
  fs.writeFileSync(
    path.join(dir, `${name}.ext`),
    `subjectAltName=${san}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`,
  );
  openssl([
    'x509',
    '-req',
    '-in',
    `${name}.csr`,
    '-CA',
    `${ca}.pem`,
    '-CAkey',
    `${ca}.key`,
    '-CAcreateserial',
    '-out',
    `${name}.pem`,
    '-days',
    '2',
    '-extfile',
    `${name}.ext`,
  ]);
  return { key: read(`${name}.key`), cert: read(`${name}.pem`) };
}

authority('test-ca');
authority('stranger-ca');
const good = leaf('good', 'test-ca', 'IP:127.0.0.1,DNS:localhost');
const stranger = leaf('stranger', 'stranger-ca', 'IP:127.0.0.1,DNS:localhost');
const wrongName = leaf('wrong-name', 'test-ca', 'DNS:wrong.example');

const ports = {};
const proxyLog = [];
let requests = 0;
let nextConnection = 0;
const stalled = new Set(); // responses kept open on purpose
const dropped = new Map(); // "METHOD key" to the number of times it arrived
const carried = new Map(); // connection number to the requests it has carried

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

function connectionId(req) {
  if (req.httpVersionMajor === 2) return req.stream.session.nvtId;
  return req.socket.nvtId;
}

// The single part of a form: its header block and its file bytes.
function formPart(body, contentType) {
  const m = /boundary=(.*)$/.exec(contentType || '');
  if (!m) return null;
  const boundary = m[1];
  const open = Buffer.from(`--${boundary}\r\n`);
  const close = Buffer.from(`\r\n--${boundary}--\r\n`);
  const headEnd = body.indexOf('\r\n\r\n');
  if (!body.subarray(0, open.length).equals(open) || headEnd < 0) return null;
  if (!body.subarray(body.length - close.length).equals(close)) return null;
  const file = body.subarray(headEnd + 4, body.length - close.length);
  return {
    boundary,
    headers: body.subarray(open.length, headEnd).toString('latin1'),
    fileLength: file.length,
    fileSha256: sha256(file),
  };
}

function handler(req, res) {
  const url = new URL(req.url, 'https://x');
  const parts = url.pathname.split('/').filter(Boolean); // ['api', name, arg]
  const [, name, arg] = parts;
  if (name !== 'count') requests += 1;
  const connection = connectionId(req);
  const onConnection = (carried.get(connection) || 0) + 1;
  carried.set(connection, onConnection);
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const json = (status, value) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    switch (name) {
      case 'echo':
        return json(200, {
          method: req.method,
          path: req.url,
          httpVersion: req.httpVersion,
          headers: req.rawHeaders.reduce((acc, v, i, all) => (i % 2 ? acc : [...acc, [v, all[i + 1]]]), []),
          bodyLength: body.length,
          bodyB64: body.length <= 65536 ? body.toString('base64') : null,
          form: formPart(body, req.headers['content-type']),
          connection,
          // This request's place on its connection: 1 for the first it carried.
          onConnection,
        });
      case 'count':
        return json(200, { requests });
      case 'proxy-log':
        return json(200, proxyLog);
      case 'status':
        res.writeHead(Number(arg), { 'content-type': 'text/html' });
        return res.end(`<html><body><h1>Status ${arg}</h1></body></html>`);
      case 'bytes': {
        const bytes = {
          empty: [],
          bad: [0x61, 0xff, 0x62, 0xe2, 0x82],
          bom: [0xef, 0xbb, 0xbf, 0x78],
        }[arg];
        res.writeHead(200, { 'content-type': 'text/plain; charset=latin1' });
        return res.end(Buffer.from(bytes));
      }
      case 'gzipped':
        // Compressed although nobody asked: the relay hands the bytes on undecoded.
        res.writeHead(200, { 'content-type': 'text/plain', 'content-encoding': 'gzip' });
        return res.end(zlib.gzipSync('hello, compressed world'));
      case 'delay':
        return setTimeout(() => json(200, { delayed: Number(arg), connection: connectionId(req) }), Number(arg));
      case 'redir': {
        const n = Number(arg);
        if (n === 0) return json(200, { arrived: true });
        res.writeHead(302, { location: `/api/redir/${n - 1}` });
        return res.end();
      }
      case 'to-http':
        res.writeHead(302, { location: `http://${HOST}:${ports.plain}/api/echo` });
        return res.end();
      case 'redirect': {
        // /api/redirect/<status>/<where>: same (relative), same-absolute, host, port, scheme.
        const where = parts[3];
        const target = {
          same: '/api/echo',
          'same-absolute': `https://${HOST}:${ports.main}/api/echo`,
          host: `https://localhost:${ports.main}/api/echo`,
          port: `https://${HOST}:${ports.h1}/api/echo`,
          scheme: `http://${HOST}:${ports.main}/api/echo`,
        }[where];
        res.writeHead(Number(arg), { location: target, 'content-type': 'text/plain' });
        return res.end(`moved ${where}`);
      }
      case 'big': {
        // /api/big/<bytes>[?chunked]: that many bytes, with or without a length.
        const size = Number(arg);
        const chunk = Buffer.alloc(65536, 0x61);
        res.writeHead(200, url.searchParams.has('chunked') ? {} : { 'content-length': String(size) });
        return stream(res, size, chunk);
      }
      case 'endless':
        res.writeHead(200, { 'content-type': 'text/plain' });
        return stream(res, Infinity, Buffer.alloc(65536, 0x62));
      case 'to-hang':
        res.writeHead(302, { location: '/api/hang' });
        return res.end();
      case 'hang':
        stalled.add(res);
        return undefined;
      case 'stall':
        res.writeHead(200, { 'content-type': 'text/plain', 'content-length': '1000' });
        res.write('the first part of the body');
        stalled.add(res);
        return undefined;
      case 'drop-once': {
        // /api/drop-once/<key>: the first request with a key is read in full and its
        // connection closed without a word, as when a server ends an idle connection just
        // as a request arrives; a repeat is answered.
        const seen = (dropped.get(`${req.method} ${arg}`) || 0) + 1;
        dropped.set(`${req.method} ${arg}`, seen);
        if (seen === 1) return req.socket.destroy();
        return json(200, { seen });
      }
      case 'dropped':
        // /api/dropped/<key>?method=M: how often "M key" arrived.
        return json(200, { seen: dropped.get(`${url.searchParams.get('method')} ${arg}`) || 0 });
      case 'refuse-upload':
        res.writeHead(413, { 'content-type': 'text/plain' });
        return res.end(`Too large: ${body.length} bytes`);
      default:
        return json(404, { success: false, message: 'Not found.' });
    }
  });
}

// Writes `size` bytes in chunks as fast as the peer reads them; stops when it hangs up.
function stream(res, size, chunk) {
  let left = size;
  const more = () => {
    while (left > 0 && !res.destroyed) {
      const piece = left >= chunk.length ? chunk : chunk.subarray(0, left);
      left -= piece.length;
      if (left === 0) return res.end(piece);
      if (!res.write(piece)) return res.once('drain', more);
    }
    return undefined;
  };
  res.on('close', () => {
    left = 0;
  });
  res.on('error', () => {
    left = 0;
  });
  more();
}

function numberConnections(server) {
  server.on('secureConnection', (socket) => {
    socket.nvtId = ++nextConnection;
  });
  server.on('connection', (socket) => {
    if (socket.nvtId === undefined) socket.nvtId = ++nextConnection;
  });
  return server;
}

const main = numberConnections(http2.createSecureServer({ ...good, allowHTTP1: true }, handler));
main.on('session', (session) => {
  session.nvtId = ++nextConnection;
});

const servers = {
  main,
  h1: numberConnections(https.createServer({ ...good, keepAliveTimeout: 120000 }, handler)),
  plain: http.createServer(handler),
  stranger: https.createServer(stranger, handler),
  wrongName: https.createServer(wrongName, handler),
  // Accepts connections and never says a word, not even a TLS handshake.
  silent: net.createServer((socket) => {
    stalled.add(socket);
    socket.on('error', () => {});
  }),
  proxy: net.createServer(proxyConnection),
};

// A CONNECT-only proxy that tunnels to loopback and nowhere else.
function proxyConnection(client) {
  client.on('error', () => {});
  let head = Buffer.alloc(0);
  const onData = (chunk) => {
    head = Buffer.concat([head, chunk]);
    const end = head.indexOf('\r\n\r\n');
    if (end < 0) return;
    client.off('data', onData);
    const line = head.subarray(0, head.indexOf('\r\n')).toString('latin1');
    const m = /^CONNECT (127\.0\.0\.1|localhost):(\d+) HTTP\/1\.[01]$/.exec(line);
    if (!m) {
      client.end('HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\n\r\n');
      return;
    }
    proxyLog.push(`${m[1]}:${m[2]}`);
    const upstream = net.connect(Number(m[2]), HOST, () => {
      client.write('HTTP/1.1 200 Connection established\r\n\r\n');
      const rest = head.subarray(end + 4);
      if (rest.length) upstream.write(rest);
      client.pipe(upstream).pipe(client);
    });
    upstream.on('error', () => client.destroy());
  };
  client.on('data', onData);
}

const listen = (server) => new Promise((resolve) => server.listen(0, HOST, () => resolve(server.address().port)));

for (const [name, server] of Object.entries(servers)) ports[name] = await listen(server);
// A port that nothing listens on.
const closer = net.createServer();
ports.closed = await listen(closer);
await new Promise((resolve) => closer.close(resolve));

process.stdout.write(`${JSON.stringify({ ca: read('test-ca.pem'), strangerCa: read('stranger-ca.pem'), ports })}\n`);

function shutdown() {
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
}
process.stdin.on('end', shutdown);
process.stdin.on('error', shutdown);
process.stdin.resume();
process.on('SIGTERM', shutdown);
