// One walk through the signed-in workstation in the real window: sign in,
// create a unit through its dialog and see it highlighted, then open the
// history ledger and clear it through the engine's own confirmation box,
// answered through WebDriver's prompt commands. Run inside a private keyring
// (tests/e2e/with-keyring.sh) under Xvfb.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { DEMO_TOKEN, fakePrograms, startStandIn } from '../e2e/signed_in.mjs';
import { startDriver } from './webdriver.mjs';

const home = mkdtempSync(join(tmpdir(), 'tessarine-desktop-walk-'));
// Both programs known, so the environment dialog stays away.
const programs = fakePrograms();
let driver;
let standIn;

before(async () => {
  standIn = await startStandIn();
  driver = await startDriver({
    ...process.env,
    ...programs.env,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
  });
});

after(async () => {
  driver?.stop();
  await standIn?.stop();
  programs.remove();
  rmSync(home, { recursive: true, force: true });
});

const text = (session, selector) => session.run(`return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent);`);

test('sign in, create a unit, see it highlighted, clear the ledger through the engine’s confirmation', async () => {
  const s = await driver.newSession(process.env.TESSARINE_AUTOMATION_BIN);
  try {
    await s.waitFor('[data-testid=token-input]');
    await s.type('[data-testid=token-input]', `${DEMO_TOKEN}\uE007`);
    await s.waitFor('[data-testid=view-home]');

    await s.click('[data-testid=create-unit]');
    await s.waitFor('[data-testid=unit-name]');
    await s.type('[data-testid=unit-name]', '  Window Unit  ');
    await s.click('[data-testid=create-unit-submit]');
    await s.waitFor('[data-testid=unit][aria-current=true]');
    assert.deepEqual(await text(s, '[data-testid=unit][aria-current=true]'), ['Window Unit']);
    assert.deepEqual(await text(s, '[data-testid=header-title]'), ['💻 Extraction Deck']);

    // One ingestion of the new unit, written through the page's SQL plugin.
    await s.run(`
      const db = await window.__TESSARINE_IPC__.invoke('plugin:sql|load', { db: 'sqlite:local.db' });
      await window.__TESSARINE_IPC__.invoke('plugin:sql|execute', {
        db,
        query: 'INSERT INTO extraction_history (project_id, filename, status, units_consumed) VALUES (?, ?, ?, ?)',
        values: [1, 'walk.pdf', 'Completed', 1000],
      });`);
    await s.click('[data-testid=tab-history]');
    await s.waitFor('[data-testid=ledger-row]');
    assert.deepEqual(await text(s, '[data-testid=ledger-cost]'), ['- ₹ 50.00']);

    // Declined first: the row stays.
    await s.click('[data-testid=clear-ledger]');
    assert.match(await s.alertText(), /^Are you sure you want to clear all extraction history\?/);
    await s.dismissAlert();
    assert.equal((await text(s, '[data-testid=ledger-row]')).length, 1);

    await s.click('[data-testid=clear-ledger]');
    await s.acceptAlert();
    await s.waitFor('[data-testid=ledger-empty]');
    const left = await s.run(`
      const db = await window.__TESSARINE_IPC__.invoke('plugin:sql|load', { db: 'sqlite:local.db' });
      return await window.__TESSARINE_IPC__.invoke('plugin:sql|select', { db, query: 'SELECT COUNT(*) AS n FROM extraction_history', values: [] });`);
    assert.deepEqual(left, [{ n: 0 }]);
  } finally {
    await s.delete('/window');
  }
});
