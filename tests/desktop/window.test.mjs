// The real window under Xvfb: WebKitGTK, the custom scheme and the bridge.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startDriver } from './webdriver.mjs';

const automationBin = process.env.TESSARINE_AUTOMATION_BIN;
const recordExit = join(import.meta.dirname, 'record-exit.sh');
const home = mkdtempSync(join(tmpdir(), 'tessarine-desktop-'));
const exitFile = join(home, 'exit-code');

let driver;
let session;

before(async () => {
  driver = await startDriver({
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    TESSARINE_AUTOMATION_BIN: automationBin,
    TESSARINE_EXIT_FILE: exitFile,
  });
  session = await driver.newSession(recordExit);
});

after(() => {
  driver?.stop();
  rmSync(home, { recursive: true, force: true });
});

function windowGeometry(title) {
  const id = execFileSync('xdotool', ['search', '--name', `^${title}$`]).toString().trim().split('\n')[0];
  const out = execFileSync('xdotool', ['getwindowgeometry', id]).toString();
  return { name: execFileSync('xdotool', ['getwindowname', id]).toString().trim(), geometry: /Geometry: (\S+)/.exec(out)[1] };
}

test('the window opens titled and sized as configured', () => {
  const w = windowGeometry('Halvene - Tessarine');
  assert.equal(w.name, 'Halvene - Tessarine');
  assert.equal(w.geometry, '1200x800');
});

test('the page comes from the custom scheme and reaches the host through the bridge', async () => {
  assert.equal(await session.get('/url'), 'tessarine://localhost/index.html');
  assert.equal(await session.get('/title'), 'Halvene Data Engine');
  const answer = await session.run(`return await window.__TESSARINE_IPC__.invoke('check_system_requirements');`);
  assert.deepEqual(Object.keys(answer).sort(), ['excel_installed', 'pdf_installed']);
  assert.equal(typeof answer.excel_installed, 'boolean');
  const unknown = await session.run(`return await window.__TESSARINE_IPC__.invoke('no_such_command');`);
  assert.deepEqual(unknown, { rejected: 'Command no_such_command not found' });
  // Assets are served with their types from memory.
  const types = await session.run(`
    const page = await fetch('/index.html');
    const logo = await fetch('/Halvene_Logo.png');
    return [page.headers.get('content-type'), logo.headers.get('content-type'), (await logo.arrayBuffer()).byteLength];`);
  assert.equal(types[0], 'text/html');
  assert.equal(types[1], 'image/png');
  assert.ok(types[2] > 0);
});

test('bodies of every size reach the host whole, and failures reject with their texts', async () => {
  // Small bodies are read at once, larger ones in chunks off the UI thread;
  // the sizes straddle both and the chunk size.
  const sizes = [0, 1, 16 * 1024, 16 * 1024 + 1, 1024 * 1024 + 7, 6 * 1024 * 1024];
  const results = await session.run(
    `
    const ipc = window.__TESSARINE_IPC__;
    const dir = await ipc.invoke('plugin:path|resolve_directory', { directory: 14 });
    await ipc.invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } });
    const out = [];
    for (const size of arguments[0]) {
      const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 7 + size) % 251);
      const path = dir + '/body-' + size + '.bin';
      await ipc.invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path), options: '{}' } });
      const back = await ipc.invoke('plugin:fs|read_file', { path });
      out.push(back.length === size && back.every((b, i) => b === bytes[i]));
      // The same size as a JSON argument: one long path segment joined.
      const segment = 'x'.repeat(size);
      out.push((await ipc.invoke('plugin:path|join', { paths: ['/a', segment] })) === (segment ? '/a/' + segment : '/a'));
    }
    const rejected = [];
    for (const call of [['no_such_command', {}], ['plugin:fs|no_such', {}], ['plugin:window|close', {}], ['open_file', { path: 5 }]]) {
      rejected.push(await ipc.invoke(...call).then(() => 'answered', (e) => e));
    }
    return { out, rejected };`,
    [sizes],
  );
  assert.deepEqual(results.out, sizes.flatMap(() => [true, true]));
  assert.deepEqual(results.rejected.slice(0, 3), [
    'Command no_such_command not found',
    'Command plugin:fs|no_such not allowed by ACL',
    'Command plugin:window|close not allowed by ACL',
  ]);
  assert.match(results.rejected[3], /^invalid args `path` for command `open_file`: /);
});

test('stored names keep %, +, blanks and non-ASCII through the window bridge', async () => {
  const folder = join(home, 'data', 'com.halvene.tessarine', 'names');
  const names = ['50% off.pdf', 'a%41b.pdf', 'a%25b.pdf', '%u0041.pdf', 'a+b.pdf', 'two  blanks .pdf', 'Grüße 請求書.pdf'];
  const answers = await session.run(
    `const [folder, names] = arguments;
    const ipc = window.__TESSARINE_IPC__;
    await ipc.invoke('plugin:fs|mkdir', { path: folder, options: { recursive: true } });
    const out = [];
    for (const name of names) {
      const path = folder + '/' + name;
      try {
        await ipc.invoke('plugin:fs|write_file', new TextEncoder().encode(name), {
          headers: { path: encodeURIComponent(path), options: JSON.stringify({}) },
        });
        out.push('written');
      } catch (e) {
        out.push(String(e));
      }
    }
    return out;`,
    [folder, names],
  );
  assert.deepEqual(answers, names.map(() => 'written'));
  assert.deepEqual(readdirSync(folder).sort(), [...names].sort());
  for (const name of names) assert.equal(readFileSync(join(folder, name), 'utf8'), name);
});

test('a call without the invoke key runs nothing and gets no answer', async () => {
  const status = await session.run(`
    const r = await fetch('/ipc/check_system_requirements', { method: 'POST', body: '{}' });
    return [r.status, await r.text()];`);
  assert.deepEqual(status, [403, '']);
});

test('closing the window ends the process with 0', async () => {
  await session.delete('/window');
  for (let i = 0; i < 100 && !existsSync(exitFile); i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(readFileSync(exitFile, 'utf8').trim(), '0');
});
