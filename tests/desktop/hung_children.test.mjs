// The real window while environment checks hang: other calls are answered
// meanwhile, and closing the window ends the process without waiting for
// the hung programs.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startDriver } from './webdriver.mjs';

const HUNG = Math.max(4, cpus().length) + 4;
// Far below the 20 s hang, far above any normal answer.
const PROMPT_MS = 8000;

const home = mkdtempSync(join(tmpdir(), 'tessarine-desktop-hung-'));
const bin = join(home, 'bin');
const started = join(home, 'started');
const exitFile = join(home, 'exit-code');
const pids = () => (existsSync(started) ? readFileSync(started, 'utf8').trim().split('\n').filter(Boolean) : []);

let driver;
let session;

before(async () => {
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-mime'), `#!/bin/sh\necho $$ >> '${started}'\nexec sleep 20\n`);
  chmodSync(join(bin, 'xdg-mime'), 0o755);
  driver = await startDriver({
    ...process.env,
    PATH: `${bin}:${process.env.PATH}`,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    TESSARINE_EXIT_FILE: exitFile,
  });
  session = await driver.newSession(join(import.meta.dirname, 'record-exit.sh'));
});

after(() => {
  driver?.stop();
  for (const pid of pids()) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // already gone
    }
  }
  rmSync(home, { recursive: true, force: true });
});

test(`with ${HUNG} checks hung, calls still answer and closing the window ends the process at once`, async () => {
  await session.run(`
    for (let i = 0; i < ${HUNG}; i++) window.__TESSARINE_IPC__.invoke('check_system_requirements').catch(() => {});
    return null;`);
  for (let i = 0; i < 200 && pids().length < 8; i++) await new Promise((r) => setTimeout(r, 25));
  assert.ok(pids().length >= 8, `only ${pids().length} checks started`);

  const answers = await session.run(`
    const ipc = window.__TESSARINE_IPC__;
    const late = new Promise((ok) => setTimeout(() => ok('late'), ${PROMPT_MS}));
    const appended = await Promise.race([ipc.invoke('append_to_excel', { projectName: 'Hung', data: [{ a: 1 }] }), late]);
    const dir = await Promise.race([ipc.invoke('plugin:path|resolve_directory', { directory: 14 }), late]);
    const written = await Promise.race([ipc.invoke('plugin:fs|mkdir', { path: dir + '/x', options: { recursive: true } }), late]);
    return [appended, typeof dir, written];`);
  assert.deepEqual(answers, [null, 'string', null]);

  await session.delete('/window');
  for (let i = 0; i < PROMPT_MS / 100 && !existsSync(exitFile); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(existsSync(exitFile), 'the process did not end');
  assert.equal(readFileSync(exitFile, 'utf8').trim(), '0');
});
