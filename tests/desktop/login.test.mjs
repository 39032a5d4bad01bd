// The login in the real window: the page under tessarine:// reaches the
// service stand-in over HTTP, the token goes to the Secret Service, and a
// second start of the program signs in from it, as does a start in a new
// desktop session, whose keyring is locked until the user unlocks it. Run
// inside a private keyring (tests/e2e/with-keyring.sh) under Xvfb.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { DEMO_TOKEN, startStandIn } from '../e2e/signed_in.mjs';
import { startDriver } from './webdriver.mjs';

const home = mkdtempSync(join(tmpdir(), 'tessarine-desktop-login-'));
let driver;
let standIn;
let prompter;
let keyringDaemon;

const bus = (...args) =>
  execFileSync('dbus-send', ['--session', '--print-reply=literal', '--dest=org.freedesktop.DBus', '/', ...args], { encoding: 'utf8' });
const hasOwner = (name) => bus('org.freedesktop.DBus.NameHasOwner', `string:${name}`).includes('true');
const ownerPid = (name) => Number(bus('org.freedesktop.DBus.GetConnectionUnixProcessID', `string:${name}`).trim().split(/\s+/).pop());
async function until(what, check) {
  for (let i = 0; i < 600; i += 1) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`gave up waiting: ${what}`);
}

// The end of the desktop session: the keyring daemon goes, and a new one
// (a new login) loads the keyring from disk, locked. The password dialog is
// tests/unit-shell/stalled-prompter.py, which unlocks it on SIGUSR2.
async function newDesktopSession(promptLog) {
  process.kill(ownerPid('org.freedesktop.secrets'));
  await until('the keyring daemon to end', () => !hasOwner('org.freedesktop.secrets'));
  execFileSync('gnome-keyring-daemon', ['--start', '--components=secrets'], { stdio: 'ignore' });
  await until('the new keyring daemon', () => hasOwner('org.freedesktop.secrets'));
  keyringDaemon = ownerPid('org.freedesktop.secrets');
  prompter = spawn('/usr/bin/python3', [join(import.meta.dirname, '../unit-shell/stalled-prompter.py'), promptLog], { stdio: 'ignore' });
  await until('the password dialog', () => hasOwner('org.gnome.keyring.SystemPrompter'));
}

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
  prompter?.kill();
  if (keyringDaemon) process.kill(keyringDaemon);
  await standIn?.stop();
  rmSync(home, { recursive: true, force: true });
});

test('a token typed in the window signs in, and the next start signs in from the keyring, also in a new desktop session', async () => {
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

  // A new desktop session: the token is read from the keyring on disk once
  // the user has unlocked it, and the window lands signed in.
  const prompts = join(home, 'prompts');
  await newDesktopSession(prompts);
  const third = await driver.newSession(process.env.TESSARINE_AUTOMATION_BIN);
  await until('the unlock prompt', () => existsSync(prompts) && readFileSync(prompts, 'utf8').trim() !== '');
  process.kill(prompter.pid, 'SIGUSR2');
  await third.waitFor('[data-testid=balance]', 60_000);
  await third.delete('/window');
});
