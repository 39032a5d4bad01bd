// The login in the real window: the page under tessarine:// reaches the
// service stand-in over HTTP, the token goes to the Secret Service, and a
// second start of the program signs in from it. Run inside a private keyring
// (tests/e2e/with-keyring.sh) under Xvfb.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { DEMO_TOKEN, startStandIn } from '../e2e/signed_in.mjs';
import { startDriver } from './webdriver.mjs';

const home = mkdtempSync(join(tmpdir(), 'tessarine-desktop-login-'));
let driver;
let standIn;

before(async () => {
  standIn = await startStandIn();
  driver = await startDriver({
    ...process.env,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
  });
});

after(async () => {
  driver?.stop();
  await standIn?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a token typed in the window signs in, and the next start signs in from the keyring', async () => {
  const first = await driver.newSession(process.env.TESSARINE_AUTOMATION_BIN);
  await first.waitFor('[data-testid=token-input]');
  await first.type('[data-testid=token-input]', `${DEMO_TOKEN}\uE007`);
  await first.waitFor('[data-testid=balance]');
  const stored = await first.run(`return await window.__TESSARINE_IPC__.invoke('plugin:credentials|load');`);
  assert.equal(stored, DEMO_TOKEN);
  await first.delete('/window');

  const second = await driver.newSession(process.env.TESSARINE_AUTOMATION_BIN);
  await second.waitFor('[data-testid=balance]');
  // The logics the login loaded are the create-unit dialog's choices.
  await second.run(`document.querySelector('[data-testid=create-unit]').click();`);
  await second.waitFor('[data-testid=unit-logic]');
  const logics = await second.run(`return document.querySelector('[data-testid=unit-logic]').textContent;`);
  assert.match(logics, /Default Invoice Logic/);
  await second.delete('/window');
});
