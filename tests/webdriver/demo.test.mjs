// The demo company in each of its four roles, entered from the sign-in screen of the
// running executable, reaches the first tab of that role without any network.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRun } from './harness.mjs';

let run;
let app;
before(async () => {
  run = await startRun();
  app = await run.launch();
});
after(async () => {
  await run?.close();
});

// The first tab follows from each role's permission codes: jobs for anyone who may view
// and edit tickets, else customers for anyone who may view subscribers.
const ROLES = [
  ['admin', 'Jobs', '#/jobs'],
  ['tech', 'Jobs', '#/jobs'],
  ['support', 'Jobs', '#/jobs'],
  ['sales', 'Customers', '#/customers'],
];

for (const [role, label, href] of ROLES) {
  test(`the demo as ${role} reaches its first tab, ${label}`, async () => {
    await app.run("localStorage.removeItem('nvt.session'); location.hash = ''; location.reload(); return 1;");
    await app.until("document.querySelector('#demo')", 'the sign-in screen');
    const mark = run.requests.length;
    await app.click('#demo');
    await app.until("document.querySelector('.sheet select[name=role]')", 'the role sheet');
    await app.click(`.sheet select[name="role"] option[value="${role}"]`);
    await app.click('.sheet button[type="submit"]');
    const on = await app.until(
      `(() => { const a = document.querySelector('nav.tabs a.on');
      return a && !document.querySelector('.loading') && [a.textContent.trim(), a.getAttribute('href')]; })()`,
      `the ${label} tab`,
    );
    assert.deepEqual(on, [label, href]);
    assert.equal(await app.run("return document.querySelector('#retry');"), null, 'no error screen');
    const me = await app.run("return JSON.parse(localStorage.getItem('nvt.session'));");
    assert.equal(me.tenant, 'DEMO');
    assert.match(me.email, new RegExp(`^${role}@`));
    assert.equal(run.requests.length, mark, 'the demo never reaches the service');
  });
}
