// A small WebDriver client over plain HTTP (the W3C protocol), enough to drive the app
// the way any WebDriver client would: sessions, scripts, elements, reload, close.

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(status, value, what) {
    super(`${what}: ${status} ${value?.error ?? ''} ${value?.message ?? ''}`.trim());
    this.error = value?.error;
  }
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let answer = null;
  try {
    answer = JSON.parse(text);
  } catch {
    /* no JSON: the status says it all */
  }
  if (!response.ok) throw new WebDriverError(response.status, answer?.value, `${method} ${path}`);
  return answer?.value;
}

/** One element of the page, as the driver knows it. */
class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }
  click() {
    return this.session.cmd('POST', `/element/${this.id}/click`, {});
  }
  clear() {
    return this.session.cmd('POST', `/element/${this.id}/clear`, {});
  }
  /** Types `text` as keystrokes into the element. */
  type(text) {
    return this.session.cmd('POST', `/element/${this.id}/value`, { text });
  }
  text() {
    return this.session.cmd('GET', `/element/${this.id}/text`);
  }
  property(name) {
    return this.session.cmd('GET', `/element/${this.id}/property/${encodeURIComponent(name)}`);
  }
}

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }
  cmd(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs `script` (a function body) in the page; its arguments are `arguments[0..]`. */
  run(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  /** Runs an async function body in the page and resolves with what it returns. */
  runAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        (async (...a) => { ${script} })(...Array.prototype.slice.call(arguments, 0, -1))
          .then((v) => done({ ok: v }), (e) => done({ thrown: String(e && e.message || e) }));`,
      args,
    });
  }

  async find(css) {
    const found = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return new Element(this, found[ELEMENT]);
  }
  async findAll(css) {
    const found = await this.cmd('POST', '/elements', { using: 'css selector', value: css });
    return found.map((f) => new Element(this, f[ELEMENT]));
  }
  async click(css) {
    await (await this.find(css)).click();
  }
  async type(css, text) {
    const el = await this.find(css);
    await el.clear();
    await el.type(text);
  }

  url() {
    return this.cmd('GET', '/url');
  }
  title() {
    return this.cmd('GET', '/title');
  }
  refresh() {
    return this.cmd('POST', '/refresh', {});
  }
  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }
  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }
  /** Closes the window, as the person closing it would; the app then ends. */
  closeWindow() {
    return this.cmd('DELETE', '/window');
  }
  end() {
    return call(this.base, 'DELETE', `/session/${this.id}`);
  }

  /**
   * Polls `expression` in the page until it gives a truthy value, and returns that
   * value; fails after `ms` with `what` in the message.
   */
  async until(expression, what = expression, ms = 15000) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
      try {
        last = await this.run(`return (${expression});`);
        if (last) return last;
      } catch (e) {
        last = e.message; // a document between loads answers nothing useful
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`waited ${ms} ms for ${what}; last: ${JSON.stringify(last)}`);
  }
}

/** Asks the driver at `base` for a new session with `capabilities` (alwaysMatch). */
export async function newSession(base, capabilities) {
  const value = await call(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
  return new Session(base, value.sessionId, value.capabilities);
}

/** The driver's readiness, from its status endpoint. */
export async function driverReady(base) {
  try {
    return (await call(base, 'GET', '/status'))?.ready === true;
  } catch {
    return false;
  }
}
