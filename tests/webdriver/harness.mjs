// One WebDriver run of the test build: a private X display (Xvfb), a private D-Bus
// session with its own keyring, throwaway home and XDG directories (the app's data directory among them, and
// a link handler that only records what it is given), the stand-in Norvane service over
// HTTPS on 127.0.0.1 with a certificate from a CA made for this run, and Debian's
// WebKitWebDriver, which starts the app for each session.

import { spawn, execFileSync } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFakeService } from '../../tools/fake-service.mjs';
import { driverReady, newSession } from './webdriver.mjs';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));

/** The test build of the executable (CMake option NVT_AUTOMATION). */
export const TEST_BUILD = process.env.NVT_TEST_BUILD || path.join(ROOT, 'build-automation', 'norvane-team');

/** Where the app's geolocation service says the phone is, in this run. */
export const POSITION = { latitude: -1.28638, longitude: 36.81722, accuracy: 9 };

/** The capabilities that point a WebDriver client at the app. */
export const capabilities = (binary = TEST_BUILD) => ({ 'webkitgtk:browserOptions': { binary, args: [] } });

// In the run's D-Bus session: an unlocked keyring, as a desktop has after log-in (the
// app keeps its tokens there), then the driver.
const KEYRING_THEN_DRIVER = `
printf 'keyring password' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
    grep -q '"org.freedesktop.secrets"'
}
for _ in $(seq 100); do up && break; sleep 0.1; done
up || { echo "the keyring did not start:"; cat "$HOME/keyring.log"; exit 1; } >&2
exec WebKitWebDriver --port="$1"`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function makeCertificates(dir) {
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
  ssl(
    'req',
    '-x509',
    '-newkey',
    'rsa:2048',
    '-nodes',
    '-days',
    '2',
    '-subj',
    '/CN=nvt-webdriver-test-ca',
    '-keyout',
    'ca.key',
    '-out',
    'ca.pem',
  );
  ssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', 'server.key', '-out', 'server.csr');
  writeFileSync(path.join(dir, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  ssl(
    'x509',
    '-req',
    '-in',
    'server.csr',
    '-CA',
    'ca.pem',
    '-CAkey',
    'ca.key',
    '-CAcreateserial',
    '-days',
    '2',
    '-extfile',
    'ext.cnf',
    '-out',
    'server.pem',
  );
  return {
    ca: path.join(dir, 'ca.pem'),
    key: readFileSync(path.join(dir, 'server.key')),
    cert: readFileSync(path.join(dir, 'server.pem')),
  };
}

// The desktop's default handler for every scheme the app may open: a script that
// appends each URL it is given to a file.
function installLinkRecorder(home, dataHome, configHome) {
  mkdirSync(home, { recursive: true });
  const log = path.join(home, 'opened.txt');
  const script = path.join(home, 'record-link.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const schemes = ['https', 'tel', 'mailto', 'geo', 'http', 'file'];
  mkdirSync(path.join(dataHome, 'applications'), { recursive: true });
  writeFileSync(
    path.join(dataHome, 'applications', 'nvt-link-recorder.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Link recorder',
      'NoDisplay=true',
      `Exec=${script} %u`,
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}`,
      '',
    ].join('\n'),
  );
  mkdirSync(configHome, { recursive: true });
  writeFileSync(
    path.join(configHome, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `x-scheme-handler/${s}=nvt-link-recorder.desktop`), ''].join('\n'),
  );
  return log;
}

async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    xvfb.once('error', reject);
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
  });
  return { xvfb, display };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Processes below `pid`, by reading /proc: [{pid, name}]. */
function descendants(pid) {
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      parent.set(Number(entry), {
        ppid: Number(stat.slice(close + 2).split(' ')[1]),
        name: stat.slice(stat.indexOf('(') + 1, close),
      });
    } catch {
      /* gone meanwhile */
    }
  }
  const found = [];
  const walk = (p) => {
    for (const [child, info] of parent)
      if (info.ppid === p) {
        found.push({ pid: child, name: info.name });
        walk(child);
      }
  };
  walk(pid);
  return found;
}

/**
 * Starts everything a run needs. `environment` adds to the app's environment.
 * @returns the run: `service` (the stand-in), `requests` (every request it saw, in order),
 *   `intercept` (set it to a function of a request that may answer or hold it),
 *   `launch()` (starts the app in a new WebDriver session), `opened()` (URLs handed to
 *   the desktop), `appProcesses()`, `close()`.
 */
export async function startRun({ environment = {} } = {}) {
  if (!existsSync(TEST_BUILD)) {
    throw new Error(
      `no test build at ${TEST_BUILD}: configure with -DNVT_AUTOMATION=ON (bash tools/webdriver-tests.sh does)`,
    );
  }
  const dir = mkdtempSync(path.join(tmpdir(), 'nvt-webdriver-'));
  const children = [];
  const killAll = () => {
    for (const child of children.reverse()) {
      try {
        process.kill(child.detached ? -child.pid : child.pid, 'SIGKILL');
      } catch {
        /* already gone */
      }
    }
    children.length = 0;
  };
  // The display, the driver and the app go with this process, however it ends.
  process.once('exit', () => {
    killAll();
    rmSync(dir, { recursive: true, force: true });
  });
  for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(1));

  const run = { requests: [], intercept: null, sessions: [], log: '' };
  try {
    const tls = makeCertificates(dir);
    run.service = await startFakeService({
      tls: { key: tls.key, cert: tls.cert },
      onRequest: (request) => {
        run.requests.push(request);
        return run.intercept ? run.intercept(request) : undefined;
      },
    });

    const { xvfb, display } = await startXvfb();
    children.push({ pid: xvfb.pid, detached: false });

    const home = path.join(dir, 'home');
    const dataHome = path.join(home, '.local', 'share');
    const configHome = path.join(home, '.config');
    const linkLog = installLinkRecorder(home, dataHome, configHome);
    run.dataDir = path.join(dataHome, 'africa.norvane.team');
    run.opened = () => (existsSync(linkLog) ? readFileSync(linkLog, 'utf8').split('\n').filter(Boolean) : []);

    const env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      DISPLAY: display,
      HOME: home,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: configHome,
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
      NO_AT_BRIDGE: '1',
      NVT_TEST_SERVICE_ORIGIN: run.service.origin,
      NVT_TEST_EXTRA_ROOT: tls.ca,
      NVT_TEST_POSITION: `${POSITION.latitude},${POSITION.longitude},${POSITION.accuracy}`,
      ...environment,
    };
    mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });

    const port = await freePort();
    const driver = spawn('dbus-run-session', ['--', 'sh', '-c', KEYRING_THEN_DRIVER, 'sh', String(port)], {
      env,
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    children.push({ pid: driver.pid, detached: true });
    const keep = (d) => {
      run.log = (run.log + d).slice(-20000);
    };
    driver.stdout.on('data', keep);
    driver.stderr.on('data', keep);
    run.base = `http://127.0.0.1:${port}`;
    for (let i = 0; !(await driverReady(run.base)); i++) {
      if (driver.exitCode !== null || i > 300) throw new Error('WebKitWebDriver did not start:\n' + run.log);
      await sleep(100);
    }

    run.appProcesses = () => descendants(driver.pid).filter((p) => p.name === 'norvane-team');

    /** Starts the app in a new session and waits for its first screen. */
    run.launch = async (binary = TEST_BUILD) => {
      const session = await newSession(run.base, capabilities(binary));
      run.sessions.push(session);
      await session.until("document.querySelector('#app > .screen')", 'the first screen');
      return session;
    };

    /** Closes the app's window as a person would and waits until the process has ended. */
    run.quit = async (session) => {
      await session.closeWindow().catch(() => {});
      for (let i = 0; run.appProcesses().length; i++) {
        if (i > 100) throw new Error('the app did not end after its window closed');
        await sleep(100);
      }
    };

    run.close = async () => {
      for (const s of run.sessions) await s.end().catch(() => {});
      killAll();
      await run.service?.close();
      rmSync(dir, { recursive: true, force: true });
    };
    return run;
  } catch (e) {
    killAll();
    await run.service?.close();
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
}

/** Waits until `check()` gives a truthy value; fails after `ms` naming `what`. */
export async function eventually(check, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited ${ms} ms for ${what}`);
    await sleep(100);
  }
}
