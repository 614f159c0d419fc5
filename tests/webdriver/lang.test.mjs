// The running executable on a Kiswahili desktop (LANGUAGE=sw_KE, which the host hands to
// the page): the sign-in screen, then the demo in each of its four roles through every tab
// it has, with none of the catalogue's English left on screen and Kenyan number formats.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRun } from './harness.mjs';
import { englishAmong, textsOnScreen } from '../browser/lang-helpers.mjs';
import sw from '../../web/lang/sw.js';

let run;
let app;
before(async () => {
  run = await startRun({ environment: { LANGUAGE: 'sw_KE:en' } });
  app = await run.launch();
});
after(async () => {
  await run?.close();
});

const english = async () => englishAmong(await app.run(`return (${textsOnScreen})();`));

const ROLES = ['admin', 'tech', 'support', 'sales'];

test('the sign-in screen follows the desktop language', async () => {
  await app.until("document.querySelector('#demo')", 'the sign-in screen');
  assert.equal(await app.run("return document.querySelector('#demo').textContent.trim();"), sw['login.demo']);
  assert.deepEqual(await english(), []);
});

for (const role of ROLES) {
  test(`the demo as ${role}, every tab in Kiswahili`, async () => {
    await app.run("localStorage.removeItem('nvt.session'); location.hash = ''; location.reload(); return 1;");
    await app.until("document.querySelector('#demo')", 'the sign-in screen');
    const mark = run.requests.length;
    await app.click('#demo');
    await app.until("document.querySelector('.sheet select[name=role]')", 'the role sheet');
    assert.deepEqual(await english(), [], 'the role sheet');
    await app.click(`.sheet select[name="role"] option[value="${role}"]`);
    await app.click('.sheet button[type="submit"]');
    const tabs = await app.until(
      `(() => { const tabs = [...document.querySelectorAll('nav.tabs a')];
      return !document.querySelector('.sheet') && tabs.length && tabs.map((a) => [a.getAttribute('href'), a.textContent.trim()]); })()`,
      'the tab bar',
    );
    for (const [href, label] of tabs) {
      assert.equal(label, sw[`tab.${href.slice(2)}`], `the ${href} tab's name`);
      await app.click(`nav.tabs a[href="${href}"]`);
      await app.until(
        `(() => { const on = document.querySelector('nav.tabs a.on');
        return on && on.getAttribute('href') === ${JSON.stringify(href)} && !document.querySelector('.loading, .spinner')
          && document.querySelector('#app main > *'); })()`,
        `the ${href} screen`,
      );
      assert.equal(await app.run("return document.querySelector('#retry');"), null, `no error screen on ${href}`);
      assert.deepEqual(await english(), [], `English left on ${href}`);
    }
    if (role === 'admin') {
      await app.click('nav.tabs a[href="#/admin"]');
      const money = await app.until("document.querySelector('.big-num')?.textContent", 'the day’s takings');
      assert.equal(money, 'KES ' + (148300).toLocaleString('sw-KE'));
    }
    assert.equal(run.requests.length, mark, 'the demo never reaches the service');
  });
}
