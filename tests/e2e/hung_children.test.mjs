// Calls that wait on a program that hangs hold no worker: other calls are
// answered meanwhile, and the host ends without waiting for the program.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, openPage, startHost, tempDir } from './harness.mjs';

// More hung checks than the pool has workers on this machine.
const HUNG = Math.max(4, cpus().length) + 4;
const HANG_SECONDS = 20;
// Far below the hang, far above any normal answer.
const PROMPT_MS = 8000;

function within(ms, promise, what) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

describe('calls while environment checks hang', () => {
  let host, view, bin, started;

  const pids = () => (existsSync(started) ? readFileSync(started, 'utf8').trim().split('\n').filter(Boolean) : []);

  before(async () => {
    bin = tempDir('hung-bin');
    started = join(bin, 'started');
    // xdg-mime that never answers in time: records its pid, then sleeps.
    writeFileSync(join(bin, 'xdg-mime'), `#!/bin/sh\necho $$ >> '${started}'\nexec sleep ${HANG_SECONDS}\n`);
    chmodSync(join(bin, 'xdg-mime'), 0o755);
    host = await startHost({ env: { PATH: `${bin}:${process.env.PATH}` } });
    view = await openPage(host.url);
  });
  after(async () => {
    await view?.close();
    await host?.stop();
    for (const pid of pids()) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // already gone
      }
    }
    rmSync(bin, { recursive: true, force: true });
  });

  test(`with ${HUNG} checks hung, a command and a plugin call still answer, and the host ends at once`, async () => {
    // Sent from outside the browser, which opens at most six connections to
    // one host; each on its own connection, the way several windows would.
    const page = await (await host.fetch('/')).text();
    const key = /const KEY = '([0-9a-f]+)'/.exec(page)[1];
    const { hostname, port } = new URL(host.origin);
    for (let i = 0; i < HUNG; i++) {
      const req = request({
        host: hostname,
        port,
        path: '/ipc/check_system_requirements',
        method: 'POST',
        agent: false,
        headers: { 'Content-Type': 'application/json', Origin: host.origin, Cookie: host.cookie, 'Tessarine-Invoke-Key': key },
      });
      req.on('error', () => {});
      req.on('response', (res) => res.resume());
      req.end('{}');
    }
    for (let i = 0; i < 200 && pids().length < Math.min(HUNG, 8); i++) await new Promise((r) => setTimeout(r, 25));
    assert.ok(pids().length >= Math.min(HUNG, 8), `only ${pids().length} checks started`);

    const appended = await within(PROMPT_MS, invoke(view.page, 'append_to_excel', { projectName: 'Hung', data: [{ a: 1 }] }), 'append_to_excel');
    assert.deepEqual(appended, { ok: true, value: null });
    const resolved = await within(PROMPT_MS, invoke(view.page, 'plugin:path|resolve_directory', { directory: 14 }), 'a plugin call');
    assert.equal(resolved.ok, true, JSON.stringify(resolved));

    const t0 = Date.now();
    await view.close();
    view = null;
    const ended = await within(PROMPT_MS, host.stop(), 'shutdown');
    host = null;
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.ok(Date.now() - t0 < PROMPT_MS);
  });
});
