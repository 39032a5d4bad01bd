// The page and the bridge through the loopback host in Debian's chromium.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, openPage, startHost, tempDir } from './harness.mjs';

// A stand-in for xdg-mime that logs every start, so a test can tell whether
// a command ran at all.
function fakeXdgMime(dir, answers) {
  mkdirSync(dir, { recursive: true });
  const log = join(dir, 'xdg-mime.log');
  const script = join(dir, 'xdg-mime');
  writeFileSync(
    script,
    `#!/bin/sh\necho "$*" >> '${log}'\ncase "$3" in\n${Object.entries(answers)
      .map(([type, out]) => `  '${type}') echo '${out}' ;;`)
      .join('\n')}\nesac\n`,
  );
  chmodSync(script, 0o755);
  return { log, runs: () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean) : []) };
}

const XLSX = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// Raw HTTP, so that Host and the other headers are exactly what the test says.
function rawPost(origin, path, { headers = {}, body = '' } = {}) {
  const url = new URL(origin);
  return new Promise((ok, fail) => {
    const req = request({ host: url.hostname, port: url.port, path, method: 'POST', headers }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => ok({ status: res.statusCode, failed: res.headers['tessarine-failed'], text }));
    });
    req.on('error', fail);
    req.end(body);
  });
}

describe('foundation', () => {
  let host, view, bin, xdg;

  before(async () => {
    bin = tempDir('bin');
    host = await startHost({ env: { PATH: `${bin}:${process.env.PATH}` } });
    xdg = fakeXdgMime(bin, { [XLSX]: 'libreoffice-calc.desktop' });
    view = await openPage(host.url);
  });
  after(async () => {
    await view?.close();
    await host?.stop();
  });

  test('the page is the interface’s one page', async () => {
    const { page } = view;
    assert.equal(await page.title(), 'Halvene Data Engine');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
    assert.equal(await page.getAttribute('meta[name=viewport]', 'content'), 'width=device-width, initial-scale=1.0');
    assert.equal(await page.locator('script[type=module][crossorigin][src^="/assets/"]').count(), 1);
    assert.equal(await page.locator('link[rel=stylesheet][crossorigin][href^="/assets/"]').count(), 1);
    assert.equal(await page.evaluate(() => typeof window.__TESSARINE__), 'undefined');
  });

  test('check_system_requirements answers from the desktop’s associations', async () => {
    const r = await invoke(view.page, 'check_system_requirements', { anything: 1 });
    assert.deepEqual(r, { ok: true, value: { excel_installed: true, pdf_installed: false } });
  });

  test('refusals carry their bare texts', async () => {
    const cases = [
      ['no_such_command', {}, 'Command no_such_command not found'],
      ['', {}, 'Command  not found'],
      ['Check_System_Requirements', {}, 'Command Check_System_Requirements not found'],
      ['append_to_excel', { data: [] }, 'invalid args `projectName` for command `append_to_excel`: command append_to_excel missing required key projectName'],
      ['append_to_excel', {}, 'invalid args `projectName` for command `append_to_excel`: command append_to_excel missing required key projectName'],
      ['open_file', { path: 5 }, 'invalid args `path` for command `open_file`: invalid type: integer `5`, expected a string'],
    ];
    for (const [command, args, text] of cases) {
      assert.deepEqual(await invoke(view.page, command, args), { ok: false, error: text }, command);
    }
  });

  test('only our own Host and our own invoke key get a command run', async () => {
    const before = xdg.runs().length;
    const page = await (await host.fetch('/')).text();
    const invokeKey = /const KEY = '([0-9a-f]+)'/.exec(page)[1];
    const { host: own, port } = new URL(host.origin);
    const base = { 'Content-Type': 'application/json', Origin: host.origin, Cookie: host.cookie };
    const attempts = [
      { Host: `evil.example:${port}`, 'Tessarine-Invoke-Key': invokeKey },
      { Host: `127.0.0.1:${port}`, 'Tessarine-Invoke-Key': invokeKey },
      { Host: own },
      { Host: own, 'Tessarine-Invoke-Key': 'f'.repeat(64) },
      { Host: `127.0.0.1:${Number(port) + 1}`, 'Tessarine-Invoke-Key': invokeKey },
    ];
    for (const headers of attempts) {
      const r = await rawPost(host.origin, '/ipc/check_system_requirements', { headers: { ...base, ...headers }, body: '{}' });
      assert.ok(r.status === 403 || r.status === 421, `status ${r.status} for ${JSON.stringify(headers)}`);
      assert.equal(r.text, '');
    }
    assert.equal(xdg.runs().length, before);
    assert.match(host.stderr.join(''), /dropped an IPC message without the invoke key/);
    // The key is in the served page and in no other answer.
    const script = await (await host.fetch(/src="([^"]+\.js)"/.exec(page)[1])).text();
    assert.ok(!script.includes(invokeKey));
  });

  test('malformed and oversized requests are refused and the host stays up', async () => {
    const page = await (await host.fetch('/')).text();
    const invokeKey = /const KEY = '([0-9a-f]+)'/.exec(page)[1];
    const headers = { 'Content-Type': 'application/json', Origin: host.origin, Cookie: host.cookie, 'Tessarine-Invoke-Key': invokeKey };
    const truncated = await rawPost(host.origin, '/ipc/append_to_excel', { headers, body: '{"projectName":"a","data":[1,' });
    assert.deepEqual([truncated.status, truncated.failed], [200, '1']);
    // Cut short after the members began: no member to blame (never the
    // name, which was read whole).
    assert.match(truncated.text, /^invalid args for command `append_to_excel`: /);
    const badEncoding = await rawPost(host.origin, '/ipc/%E0%A4%zz', { headers, body: '{}' });
    assert.deepEqual([badEncoding.status, badEncoding.failed], [200, '1']);
    assert.match(badEncoding.text, /^Command .* not found$/);
    const notObject = await rawPost(host.origin, '/ipc/open_file', { headers, body: '[1,2]' });
    assert.deepEqual([notObject.status, notObject.failed], [200, '1']);
    // Still answering.
    const r = await invoke(view.page, 'check_system_requirements');
    assert.equal(r.ok, true);
  });
});

describe('environment check without xdg-mime', () => {
  test('answers false for both and does not fail', async () => {
    const host = await startHost({ env: { PATH: tempDir('empty-path') } });
    const view = await openPage(host.url);
    try {
      assert.deepEqual(await invoke(view.page, 'check_system_requirements'), {
        ok: true,
        value: { excel_installed: false, pdf_installed: false },
      });
    } finally {
      await view.close();
      await host.stop();
    }
  });
});
