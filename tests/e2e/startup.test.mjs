// How the programs start and end: start-up failures exit with 101 and one
// line on standard error; a normal end exits with 0.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { serveBinary, startHost, tempDir } from './harness.mjs';

const windowBinary = process.env.TESSARINE_BIN ?? join(process.env.TESSARINE_SOURCE_DIR ?? '.', 'build/tessarine');

function run(binary, args, env) {
  return new Promise((ok) => {
    const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('exit', (code) => ok({ code, stderr }));
  });
}

test('the window without a display ends with 101 and says why', async () => {
  const env = { ...process.env, HOME: tempDir('nodisplay') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const { code, stderr } = await run(windowBinary, [], env);
  assert.equal(code, 101);
  assert.match(stderr, /failed to run the application/);
});

test('the loopback host on a port already taken ends with 101', async () => {
  const first = await startHost();
  try {
    const port = new URL(first.origin).port;
    const { code, stderr } = await run(serveBinary, ['--port', port], process.env);
    assert.equal(code, 101);
    assert.match(stderr, /failed to run the application: cannot listen/);
  } finally {
    await first.stop();
  }
});

test('start-up creates no data folder; a normal end exits with 0', async () => {
  const host = await startHost();
  const { code } = await host.stop({ keepHome: true });
  assert.equal(code, 0);
  assert.equal(existsSync(host.appData), false);
});
