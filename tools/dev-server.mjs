#!/usr/bin/env node
// Development server: serves web/ on loopback and forwards /api/… to a Norvane service
// origin, the way the page talks to the service when it runs in a plain browser.
//
//   node tools/dev-server.mjs [--port 5173] [--service https://origin] [--insecure]
//   node tools/dev-server.mjs [--port 5173] --fake
//
// --fake starts the stand-in service of tools/fake-service.mjs on a free loopback port
// and forwards to it (company code ACME, password "vexa"), for trying the non-demo road.
//
// The page asks for "/api" followed by the service path ("/api/api/…"); the first
// "/api" is the forwarding prefix and is dropped.

import http from 'node:http';
import https from 'node:https';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { entryPolicy } from './content-policy.mjs';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain',
};

// HTML goes out under the host's own content security policy, so that anything the app
// would refuse is refused here too.
function headersFor(type, root) {
  const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
  if (type === 'text/html') headers['Content-Security-Policy'] = entryPolicy(root);
  return headers;
}

async function serveFile(req, res, root) {
  let name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  if (name.endsWith('/')) name += 'index.html';
  const file = path.join(root, path.normalize(name));
  if (!file.startsWith(root + path.sep)) return send(res, 404, 'not found');
  try {
    const bytes = await readFile(file);
    res.writeHead(200, headersFor(TYPES[path.extname(file)] || 'application/octet-stream', root));
    res.end(bytes);
  } catch {
    // Unknown paths answer the entry document, as the host's asset server does.
    const bytes = await readFile(path.join(root, 'index.html'));
    res.writeHead(200, headersFor('text/html', root));
    res.end(bytes);
  }
}

function send(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'text/plain' });
  res.end(text);
}

function forward(req, res, service, insecure) {
  const target = new URL(req.url.slice('/api'.length), service);
  const headers = {};
  for (const name of ['accept', 'authorization', 'content-type', 'x-tenant-code', 'content-length']) {
    if (req.headers[name] !== undefined) headers[name] = req.headers[name];
  }
  const client = target.protocol === 'https:' ? https : http;
  const out = client.request(target, { method: req.method, headers, rejectUnauthorized: !insecure }, (answer) => {
    res.writeHead(answer.statusCode, { 'Content-Type': answer.headers['content-type'] || 'application/json' });
    // An answer cut short upstream is cut short here too, rather than left hanging.
    answer.on('aborted', () => res.destroy());
    answer.on('error', () => res.destroy());
    answer.pipe(res);
  });
  // An unreachable service drops the page's connection, as the host relay reports a
  // network failure: the page then says it cannot reach the service.
  out.on('error', () => res.destroy());
  // A page that goes away takes its request with it, as the host's connections close with it.
  res.on('close', () => {
    if (!res.writableFinished) out.destroy();
  });
  req.pipe(out);
}

/** Starts the server; resolves to { url, close }. */
export function startDevServer({ port = 0, service = null, insecure = false, root = WEB } = {}) {
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/api/')) {
      if (!service) return send(res, 502, 'no service origin given');
      return forward(req, res, service, insecure);
    }
    serveFile(req, res, root).catch(() => send(res, 500, 'server error'));
  });
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(done);
          }),
      });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const opt = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
  };
  let service = opt('--service') ?? null;
  if (args.includes('--fake')) {
    const { startFakeService } = await import('./fake-service.mjs');
    service = (await startFakeService({ port: 0 })).origin;
    console.log(`stand-in service at ${service} (company ACME, password "vexa")`);
  }
  const { url } = await startDevServer({
    port: Number(opt('--port') ?? 5173),
    service,
    insecure: args.includes('--insecure'),
  });
  console.log(`serving web/ at ${url}`);
}
