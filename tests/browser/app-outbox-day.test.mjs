// A technician's whole day on a bad network, against the stand-in service through the
// development server: ten jobs, five actions each (start, arrival, photo, note, mark
// fixed), while answers are dropped before or after the service applied them, delayed by
// seconds and refused as busy, by a seeded schedule; two jobs are worked with the device
// offline, and the app is closed in the middle of an upload and started again. At the end
// every action is on the service exactly once, in the order taken per job, and every toast
// the person saw was true when it showed.
//
// The schedule's seed is printed; NVT_DAY_SEED=<seed> repeats a day that failed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startFakeService } from '../../tools/fake-service.mjs';
import { startDevServer } from '../../tools/dev-server.mjs';
import { launchBrowser } from './browser.mjs';
import { picture } from './app-helpers.mjs';

const SAVED = "Saved. It will be sent when you're back online.";
const BUSY = 'The service is busy. Try again in a moment.';
const ARRIVAL_NOTE = 'Technician on site (±13 m).';
const DONE = { start: 'Started.', arrival: 'Arrival recorded.', photo: 'Photo added.', fixed: 'Marked fixed.' };
const KINDS = ['start', 'arrival', 'photo', 'note', 'fixed'];
const JOBS = 10;
// Jobs worked with the device offline, and the job whose upload the app is closed in.
const OFFLINE_JOBS = new Set([4, 5]);
const RESTART_JOB = 7;

/** A small seeded generator (mulberry32): the same seed, the same day. */
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const ticketOf = (path) => /^\/api\/tickets\/([^/?]+)/.exec(path)?.[1] ?? null;

/** FNV-1a of `text`, mixed with the seed. */
function hash(seed, text) {
  let h = 0x811c9dc5 ^ seed;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  return h >>> 0;
}

/**
 * What the network does to each request: changes are delayed, cut before or after the
 * service applied them, or refused as busy; a ticket's reads are delayed or cut now and
 * then. Sign-in and the Jobs list go through untouched, so the day can be driven. A
 * request's fate follows from the seed, its method and path and how many such came
 * before it, so the same day comes back whatever the timing between jobs.
 */
function badNetwork(seed, log) {
  const seen = new Map();
  let spared = null;
  const chaos = ({ method, path }) => {
    if (!path.startsWith('/api/') || path.startsWith('/api/auth/') || path.startsWith('/api/public/')) return null;
    if (spared && spared(method, path)) {
      spared = null;
      return null;
    }
    const key = `${method} ${path}`;
    const n = (seen.get(key) ?? 0) + 1;
    seen.set(key, n);
    const next = random(hash(seed, `${key} ${n}`));
    const r = next();
    const delayMs = 300 + Math.floor(next() * 2700);
    let fate = null;
    if (method === 'GET') {
      if (!ticketOf(path) || path.includes('technician-dashboard')) return null;
      if (r < 0.08) fate = { cut: 'before' };
      else if (r < 0.18) fate = { delayMs: Math.floor(delayMs / 2) };
    } else if (r < 0.15) fate = { delayMs };
    else if (r < 0.25) fate = { cut: 'before' };
    else if (r < 0.37) fate = { cut: 'after' };
    else if (r < 0.47) fate = { refuse: [503, BUSY] };
    log.push({ at: Date.now(), method, path, fate });
    return fate;
  };
  // The next request that `match` picks goes through as asked, whatever the schedule says.
  chaos.spare = (match) => {
    spared = match;
  };
  return chaos;
}

/** Ten open jobs for the technician, none started; the sample's own jobs go to nobody. */
function dayOfJobs(data) {
  const template = data.tickets.find((t) => t.id === 't1');
  for (const t of data.tickets) if (t.assignedToId === 'u-tech') t.assignedToId = null;
  for (let j = 1; j <= JOBS; j++) {
    data.tickets.push({
      ...template,
      id: `d${j}`,
      ticketNumber: `T-30${String(j).padStart(2, '0')}`,
      subject: `Job ${j} of the day`,
      status: 'NEW',
    });
  }
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

async function until(what, check, ms = 30000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('a bad day: every action on the service once, in order per job, and every toast true when shown', async (t) => {
  const seed = Number(process.env.NVT_DAY_SEED ?? Math.floor(Math.random() * 2 ** 31));
  t.diagnostic(`seed ${seed} (NVT_DAY_SEED=${seed} repeats this day)`);
  const started = Date.now();
  const fates = [];
  const chaos = badNetwork(seed, fates);
  const fake = await startFakeService({ port: 0, seed: dayOfJobs, chaos });
  const server = await startDevServer({ service: fake.origin });
  const context = await browser.newContext();
  let offline = false;
  /** Every action the person saw answered: job, kind, and when its reaction showed. */
  const taken = [];
  const toasts = [];
  const errors = [];
  const lies = [];

  // What the service holds for a job, read straight from its data.
  const ticket = (id) => fake.data.tickets.find((x) => x.id === id);
  const bodies = (id) => (fake.data.comments[id] || []).map((c) => c.body);
  const onService = ({ job, kind }) => {
    const id = `d${job}`;
    switch (kind) {
      case 'start':
        return ticket(id).status !== 'NEW';
      case 'arrival':
        return bodies(id).includes(ARRIVAL_NOTE);
      case 'photo':
        return (fake.data.attachments[id] || []).length > 0;
      case 'note':
        return bodies(id).includes(`Note of job ${job}`);
      case 'fixed':
        return ticket(id).status === 'RESOLVED';
      default:
        return false;
    }
  };
  // Whether anything since `since` of the action's requests went unanswered, or of the
  // requests of what waits before it on its job: a later action goes behind an arrival still
  // waiting, and that arrival's position ping goes first.
  const unanswered = (since, { job, kind }) => {
    const arrivalAhead = kind === 'arrival' || (kind !== 'start' && !onService({ job, kind: 'arrival' }));
    return fates
      .slice(since)
      .some(
        (f) =>
          f.fate?.cut && (ticketOf(f.path) === `d${job}` || (arrivalAhead && f.path.startsWith('/api/technicians/'))),
      );
  };
  let current = null;

  // Every toast is judged the moment it shows, against what the service holds then.
  await context.exposeBinding('__dayToast', (_source, { text, cls }) => {
    toasts.push(text);
    if (text === 'All sent.') {
      const missing = taken.filter((a) => !onService(a));
      if (missing.length) lies.push(`"All sent." with ${JSON.stringify(missing)} not on the service`);
      return;
    }
    const a = current;
    if (!a) return lies.push(`"${text}" with no action under way`);
    a.toast = text;
    if (text === DONE[a.kind]) {
      if (!onService(a)) lies.push(`"${text}" for job ${a.job} not on the service`);
    } else if (text === SAVED) {
      if (!a.offline && !unanswered(a.since, a)) lies.push(`"${text}" for ${a.kind} of job ${a.job}, answered`);
    } else if (text === BUSY && cls.includes('bad')) {
      const refused = fates.slice(a.since).some((f) => f.fate?.refuse);
      if (!refused) lies.push(`"${text}" for ${a.kind} of job ${a.job}, never refused`);
    } else {
      lies.push(`"${text}" (${cls}) for ${a.kind} of job ${a.job}`);
    }
  });
  await context.addInitScript(() => {
    const seen = (el) => globalThis.__dayToast({ text: el.textContent, cls: el.className });
    new MutationObserver((records) => {
      for (const m of records) {
        if (m.target.id === 'toast') seen(m.target);
        else for (const n of m.addedNodes) if (n.id === 'toast' && n.textContent) seen(n);
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await context.grantPermissions(['geolocation']);
  await context.setGeolocation({ latitude: -1.2195, longitude: 36.8868, accuracy: 12.6 });

  let page;
  const open = async () => {
    page = await context.newPage();
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(server.url);
  };
  const openJob = async (job) => {
    await page.evaluate((h) => {
      location.hash = h;
    }, `#/ticket?id=d${job}`);
    // A read cut short with no copy kept shows the error screen: the person tries again.
    for (let tries = 1; ; tries++) {
      assert.ok(tries <= 10, `job ${job} never opened`);
      const what = await page.waitForSelector('main .headline, main #retry');
      if ((await what.evaluate((e) => e.id)) !== 'retry') break;
      await what.click();
      await page.waitForTimeout(200);
    }
  };
  const perform = async (job, kind) => {
    switch (kind) {
      case 'start':
        return page.click('#ack');
      case 'arrival':
        return page.click('#here');
      case 'photo':
        return page.setInputFiles('#photo', await picture(page));
      case 'note':
        await page.fill('#cf input[name="body"]', `Note of job ${job}`);
        return page.click('#cf button[type="submit"]');
      case 'fixed':
        if (!(await page.$('.sheet textarea'))) {
          await page.click('#resolve');
          await page.fill('.sheet textarea', `Fixed job ${job}`);
        }
        return page.click('.sheet [type="submit"]');
      default:
        throw new Error(kind);
    }
  };
  // A note the service took clears its field as the screen is drawn again.
  const cleared = () =>
    page.evaluate(() => {
      const m = document.querySelector('main.content');
      return !m.hasAttribute('data-old') && m.querySelector('#cf input[name="body"]')?.value === '';
    });
  /** Takes one action as the person would, again after a refusal, until it is sent or kept. */
  const take = async (job, kind) => {
    for (let tries = 1; ; tries++) {
      assert.ok(tries <= 8, `${kind} of job ${job} refused every time`);
      const a = { job, kind, since: fates.length, offline, toast: null };
      current = a;
      await page.$eval('main.content', (m) => m.setAttribute('data-old', ''));
      await perform(job, kind);
      // A sent note says nothing: the screen drawn again is the answer.
      await until(
        `${kind} of job ${job} answered`,
        async () => a.toast || (kind === 'note' && (await cleared())),
      ).catch(async (e) => {
        const state = await page.evaluate(async () => ({
          waiting: (await (await import('/lib/localdb.js')).localDb())
            .entries()
            .then((es) => es.map((x) => `${x.ticketId} ${x.kind} ${x.state} ${x.reason ?? ''}`)),
          busy: [...document.querySelectorAll('[aria-busy="true"]')].map((x) => x.outerHTML.slice(0, 80)),
          typed: document.querySelector('#cf input[name="body"]')?.value,
        }));
        state.waiting = await state.waiting;
        const lastFates = fates.slice(a.since).map((f) => `${f.method} ${f.path} ${JSON.stringify(f.fate)}`);
        throw new Error(
          `${e.message}, seed ${seed}: ${JSON.stringify({ ...state, lastFates, toasts: toasts.slice(-4) })}`,
        );
      });
      // A toast may be on its way as the screen is drawn; the action ends once its control
      // stops spinning (the screen drawn again), and only then does the person go on.
      if (!a.toast) await page.waitForTimeout(200);
      await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
      if (a.toast === BUSY) continue;
      if (!a.toast && !onService(a)) lies.push(`note of job ${job} shown as sent, not on the service`);
      taken.push(a);
      if (kind === 'fixed') await page.waitForFunction(() => location.hash === '#/jobs');
      else await page.waitForSelector('main .headline');
      return;
    }
  };

  try {
    await open();
    await page.fill('input[name="tenant"]', 'acme');
    await page.fill('input[name="email"]', 'tech@acme.test');
    await page.fill('input[name="password"]', 'vexa');
    await page.click('#lf button[type="submit"]');
    await page.waitForSelector('.dark-head');
    // Jobs kept for the day, so every job opens offline too (the copies' reads face the network as well).
    await page.evaluate(() => import('/screens/ticket.js'));
    await page.waitForTimeout(1500);

    for (let job = 1; job <= JOBS; job++) {
      if (OFFLINE_JOBS.has(job)) {
        // Opened earlier in the day with a connection, so it reads offline from that answer.
        await context.setOffline(false);
        await openJob(job);
        await page.waitForTimeout(300);
      }
      offline = OFFLINE_JOBS.has(job);
      await context.setOffline(offline);
      await openJob(job);
      for (const kind of KINDS) {
        if (job === RESTART_JOB && kind === 'photo') {
          // The app is closed while the upload hangs; the service applies it after all.
          const path = `/api/tickets/d${job}/attachments`;
          chaos.spare((m, p) => m === 'POST' && p === path);
          const upload = fake.holdNext('POST', path);
          // Judged like any action: it may go behind an earlier one of the job still waiting.
          current = { job, kind, since: fates.length, offline, toast: null };
          await perform(job, kind);
          await upload.reached;
          await page.close();
          upload.letGo();
          await until('the held photo applied', () => onService({ job, kind }));
          taken.push({ job, kind });
          await open();
          await page.waitForSelector('.dark-head');
          await openJob(job);
          continue;
        }
        await take(job, kind);
      }
    }

    // Online at the end of the day: what still waits goes, with "Send now" when it is offered.
    offline = false;
    await context.setOffline(false);
    current = null;
    const waitingNow = () =>
      page.evaluate(async () => (await (await import('/lib/localdb.js')).localDb()).entries().then((e) => e.length));
    await until(
      'the outbox empty',
      async () => {
        if ((await waitingNow()) === 0) return true;
        await page
          .locator('.unsent-bar:not([hidden]) [data-send-now]')
          .click({ timeout: 500 })
          .catch(() => {});
        await page.waitForTimeout(1000);
        return false;
      },
      90000,
    );

    assert.deepEqual(lies, [], `seed ${seed}`);
    assert.deepEqual(errors, []);

    // Every action once, in the order taken, job by job.
    const changes = fake.applied.map(([m, p]) => `${m} ${p}`);
    let duplicates = 0;
    for (let job = 1; job <= JOBS; job++) {
      const id = `d${job}`;
      const mine = changes.filter((c) => ticketOf(c.split(' ')[1]) === id);
      duplicates += mine.length - 5;
      assert.deepEqual(
        mine,
        [
          `PATCH /api/tickets/${id}/status`,
          `POST /api/tickets/${id}/comments`,
          `POST /api/tickets/${id}/attachments`,
          `POST /api/tickets/${id}/comments`,
          `PATCH /api/tickets/${id}/status`,
        ],
        `job ${job}, seed ${seed}; what the network did to it: ${fates
          .filter((f) => ticketOf(f.path) === id)
          .map(
            (f) => `${f.at - started} ${f.method} ${f.path.split('/').pop()} ${f.fate ? JSON.stringify(f.fate) : 'ok'}`,
          )
          .join(', ')}`,
      );
      assert.deepEqual(
        bodies(id).slice(-3),
        [ARRIVAL_NOTE, `Note of job ${job}`, `Resolution: Fixed job ${job}`],
        `job ${job}'s notes, seed ${seed}`,
      );
      assert.equal(fake.data.attachments[id].length, 1, `job ${job}'s photo, seed ${seed}`);
      assert.equal(ticket(id).status, 'RESOLVED', `job ${job} fixed, seed ${seed}`);
    }
    assert.ok(
      changes.filter((c) => c === 'POST /api/technicians/location-ping').length >= JOBS,
      'every arrival sent its position',
    );

    // The day's figures.
    const tried = fates.filter((f) => f.method !== 'GET');
    const steps = JOBS * 6;
    const reconciled = tried.filter((f) => f.fate?.cut === 'after' && !f.path.startsWith('/api/technicians/')).length;
    t.diagnostic(
      `actions ${JOBS * KINDS.length}, refused and taken again ${toasts.filter((x) => x === BUSY).length}, ` +
        `change requests ${tried.length + 1} for ${steps} steps (retries ${tried.length + 1 - steps}), ` +
        `cut after applying ${reconciled} + 1 at the restart (looked up, not sent again), ` +
        `saved toasts ${toasts.filter((x) => x === SAVED).length}, all-sent toasts ${toasts.filter((x) => x === 'All sent.').length}, ` +
        `duplicates ${duplicates}, ${((Date.now() - started) / 1000).toFixed(1)} s`,
    );
  } finally {
    await context.close();
    await server.close();
    await fake.close();
  }
});
