// Start, memory and IPC of the workstation against their floors, each floor
// built and run in the same run, interleaved A B A B, medians printed with
// the goals. Runs inside its own Xvfb and D-Bus session (bench/run.sh).
//   node bench/start_ipc_bench.mjs BUILD [RUNS] [PARTS]
// PARTS: any of start,window,loopback separated by commas (default: all).
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import { WebSocketServer } from 'ws';
import { startDriver } from '../tests/desktop/webdriver.mjs';

const build = resolve(process.argv[2] ?? 'build');
const runs = Number(process.argv[3] ?? 5);
const parts = new Set((process.argv[4] ?? 'start,window,loopback').split(','));
const bin = {
  app: join(build, 'tessarine'),
  automation: join(build, 'tessarine-automation'),
  serve: join(build, 'tessarine-serve'),
  floor: join(build, 'bench/window_floor'),
  watch: join(build, 'bench/paint_watch'),
};
// Calls per batch, and batches per session; a batch's mean is one sample.
const CALLS = 400;
const BATCHES = 3;

const work = mkdtempSync(join(tmpdir(), 'tessarine-bench-'));
const home = join(work, 'home');
const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') };
mkdirSync(home, { recursive: true });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The page's own timing loop: `call` is the body of one call.
const loop = (call) => `
  const once = async () => { ${call} };
  for (let i = 0; i < 50; i++) await once();
  const means = [];
  for (let b = 0; b < ${BATCHES}; b++) {
    const t0 = performance.now();
    for (let i = 0; i < ${CALLS}; i++) await once();
    means.push((performance.now() - t0) / ${CALLS});
  }
  return means;`;
// The floor does what the bridge does around one call: a JSON body, the same
// headers, the answer's text parsed.
const ECHO = `const r = await fetch('/ipc/echo', { method: 'POST', body: JSON.stringify({}),
  headers: { 'Content-Type': 'application/json', 'Tessarine-Invoke-Key': 'k' } });
  JSON.parse(await r.text());`;
// In a browser the loopback host's page calls over a WebSocket: its floor is
// an echo over one, the message framed and the answer read as the bridge does.
const SOCKET_ECHO = `
  window.echoSocket ??= await new Promise((ok) => {
    const ws = new WebSocket('ws://' + location.host + '/echo');
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => ok(ws);
  });
  const enc = new TextEncoder();
  const head = enc.encode(JSON.stringify({ id: 1, command: 'echo', raw: false, headers: {} }));
  const body = enc.encode(JSON.stringify({}));
  const m = new Uint8Array(4 + head.length + body.length);
  new DataView(m.buffer).setUint32(0, head.length);
  m.set(head, 4);
  m.set(body, 4 + head.length);
  const answer = await new Promise((ok) => {
    window.echoSocket.onmessage = (e) => ok(e.data);
    window.echoSocket.send(m);
  });
  const n = new DataView(answer).getUint32(0);
  const dec = new TextDecoder();
  JSON.parse(dec.decode(new Uint8Array(answer, 4, n)));
  JSON.parse(dec.decode(new Uint8Array(answer, 4 + n)));`;
const UNKNOWN = `await window.__TESSARINE_IPC__.invoke('bench_unknown').catch(() => {});`;
const PLUGIN = `await window.__TESSARINE_IPC__.invoke('plugin:path|resolve_directory', { directory: 14 });`;

// A static copy of the login screen as the real window draws it: its DOM
// without scripts, and the files it loads, served by the floors.
async function captureLoginPage(driver) {
  const session = await driver.newSession(bin.automation);
  await session.waitFor('[data-testid=token-input]');
  await new Promise((r) => setTimeout(r, 1000));
  const snapshot = await session.run(`
    const html = '<!DOCTYPE html>' + document.documentElement.outerHTML.replace(/<script[\\s\\S]*?<\\/script>/g, '');
    const urls = new Set();
    for (const m of html.matchAll(/(?:href|src)="(\\/[^"]+)"/g)) urls.add(m[1]);
    const files = {};
    const fetchFile = async (url) => {
      const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
      let s = '';
      for (const b of bytes) s += String.fromCharCode(b);
      files[url] = btoa(s);
      return bytes;
    };
    for (const url of urls) {
      const bytes = await fetchFile(url);
      if (url.endsWith('.css')) {
        const css = new TextDecoder().decode(bytes);
        for (const m of css.matchAll(/url\\(["']?(\\/[^"')]+)/g)) await fetchFile(m[1]);
      }
    }
    return { html, files };`);
  await session.delete();
  const dir = join(work, 'login-page');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'index.html'), snapshot.html);
  for (const [url, b64] of Object.entries(snapshot.files)) {
    const file = join(dir, url.split('?')[0]);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, Buffer.from(b64, 'base64'));
  }
  return dir;
}

function watch(args) {
  const out = execFileSync(bin.watch, args, { env, encoding: 'utf8' });
  return Object.fromEntries(out.trim().split('\n').map((l) => l.split(' ')).map(([k, v]) => [k, Number(v)]));
}

async function startAndMemory(pageDir) {
  const ways = { ours: [bin.app], floor: [bin.floor, pageDir] };
  const refs = {};
  for (const [name, cmd] of Object.entries(ways)) {
    refs[name] = join(work, `${name}.ref`);
    // Late enough that the page has settled even on a busy machine, where
    // its first paint alone can take several seconds.
    watch(['capture', refs[name], '15000', '--', ...cmd]);
  }
  const samples = { ours: { painted: [], rss: [] }, floor: { painted: [], rss: [] } };
  for (let i = 0; i < runs; i++) {
    for (const [name, cmd] of Object.entries(ways)) {
      const r = watch(['time', refs[name], '60000', '3000', '--', ...cmd]);
      samples[name].painted.push(r.painted_ms);
      samples[name].rss.push(r.rss_kib);
    }
  }
  return samples;
}

async function windowIpc(driver, pageDir) {
  const samples = { unknown: [], plugin: [], echo: [] };
  for (let i = 0; i < runs; i++) {
    const ours = await driver.newSession(bin.automation);
    await ours.waitFor('[data-testid=token-input]');
    samples.unknown.push(...(await ours.run(loop(UNKNOWN))));
    samples.plugin.push(...(await ours.run(loop(PLUGIN))));
    await ours.delete();
    const floor = await driver.newSession(bin.floor, [pageDir]);
    await floor.waitFor('body');
    samples.echo.push(...(await floor.run(loop(ECHO))));
    await floor.delete();
  }
  return samples;
}

async function startServe() {
  const child = spawn(bin.serve, ['--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((ok, fail) => {
    createInterface({ input: child.stdout }).once('line', ok);
    child.once('exit', (code) => fail(new Error(`tessarine-serve exited with ${code}`)));
  });
  return { url, stop: () => child.kill('SIGTERM') };
}

// The loopback floor: Node's HTTP server with the static page, answering
// every POST, and every WebSocket message, with its own body.
async function startEchoServer(pageDir) {
  const server = createServer(async (req, res) => {
    if (req.method === 'POST') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => res.writeHead(200, { 'Content-Type': 'application/json' }).end(Buffer.concat(chunks)));
      return;
    }
    const path = req.url === '/' ? '/index.html' : req.url.split('?')[0];
    try {
      const body = await readFile(join(pageDir, path.replaceAll('..', '')));
      const type = path.endsWith('.html') ? 'text/html' : path.endsWith('.css') ? 'text/css' : 'application/octet-stream';
      res.writeHead(200, { 'Content-Type': type }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  server.keepAliveTimeout = 60000;
  const sockets = new WebSocketServer({ server, path: '/echo' });
  sockets.on('connection', (socket) => socket.on('message', (data) => socket.send(data)));
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, stop: () => server.close() };
}

async function loopbackIpc(pageDir) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const serve = await startServe();
  const echo = await startEchoServer(pageDir);
  const samples = { unknown: [], plugin: [], echo: [] };
  try {
    const ours = await (await browser.newContext()).newPage();
    await ours.goto(serve.url);
    await ours.getByTestId('token-input').waitFor();
    const floor = await (await browser.newContext()).newPage();
    await floor.goto(echo.url);
    // A page in the background is throttled: each measures in front.
    const inPage = async (page, body) => {
      await page.bringToFront();
      return page.evaluate(`(async () => { ${body} })()`);
    };
    for (let i = 0; i < runs; i++) {
      samples.unknown.push(...(await inPage(ours, loop(UNKNOWN))));
      samples.plugin.push(...(await inPage(ours, loop(PLUGIN))));
      samples.echo.push(...(await inPage(floor, loop(SOCKET_ECHO))));
    }
  } finally {
    await browser.close();
    serve.stop();
    echo.stop();
  }
  return samples;
}

const line = (label, ours, floor, unit, goal) =>
  console.log(
    `${label.padEnd(44)}${ours.toFixed(unit === 'MiB' ? 0 : 3).padStart(9)} ${floor.toFixed(unit === 'MiB' ? 0 : 3).padStart(9)} ${unit.padEnd(4)}${(ours / floor).toFixed(2).padStart(7)}x   (goal: at most ${goal.toFixed(2)}x)`,
  );

const driver = await startDriver(env);
try {
  const pageDir = await captureLoginPage(driver);
  const start = parts.has('start') ? await startAndMemory(pageDir) : null;
  const win = parts.has('window') ? await windowIpc(driver, pageDir) : null;
  const loopback = parts.has('loopback') ? await loopbackIpc(pageDir) : null;

  console.log(`start and IPC against their floors; ${runs} interleaved runs, medians; load ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log(`${'measure'.padEnd(44)}${'ours'.padStart(9)} ${'floor'.padStart(9)}`);
  if (start) {
    line('cold start to the login screen painted', median(start.ours.painted), median(start.floor.painted), 'ms', 1.1);
    line('resident memory of all processes, idle', median(start.ours.rss) / 1024, median(start.floor.rss) / 1024, 'MiB', 1.05);
  }
  if (win) {
    line('IPC unknown command, window', median(win.unknown), median(win.echo), 'ms', 1.2);
    line('IPC plugin:path|resolve_directory, window', median(win.plugin), median(win.echo), 'ms', 1.3);
  }
  if (loopback) {
    line('IPC unknown command, Chromium + loopback', median(loopback.unknown), median(loopback.echo), 'ms', 1.2);
    line('IPC plugin call, Chromium + loopback', median(loopback.plugin), median(loopback.echo), 'ms', 1.2);
  }
  if (start) console.log(`start ms, ours: ${start.ours.painted.join(' ')}; floor: ${start.floor.painted.join(' ')}`);
} finally {
  driver.stop();
  rmSync(work, { recursive: true, force: true });
}
