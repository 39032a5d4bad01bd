// Extraction benchmarks, through the real loopback host and Debian's
// chromium, each against a baseline measured in the same run:
//
//  rebuild  a unit with N stored results of 20 rows x 10 keys (N = 100,
//           1,000, 5,000) rebuilt by a run of one PDF whose answer adds no
//           rows, less the same run for a unit without history; against
//           append_to_excel alone on the same rows, sent from the page, and
//           against the same call sent by node straight to the host (the
//           native dispatcher with no browser in the way); medians of three
//           interleaved rounds after a warm-up.
//           Goals: at most 2x at every N; time per row flat within 25 %.
//           Peak memory (VmHWM) of the host and of the page's renderer.
//  memory   ten append_to_excel calls of 100,000 rows (27.5 MB) in a row,
//           from node: the host's resident memory after each, against its
//           size after the first. Goal: the tenth within 10 % of the first.
//  run      20 PDFs through the stand-in answering at once, three rounds,
//           each against a floor measured in the same round: the stand-in's
//           own answer time (the same requests sent by the page with the
//           files the file input gives it, since what the browser adds to a
//           request is neither the interface's nor the bridge's) plus the
//           two file writes done directly from node, each the way a stored
//           file must be written (a new file flushed to disk, renamed into
//           place, the folder flushed), since the disk's flushes are neither
//           the interface's nor the bridge's. Each round starts from an
//           empty history, so each rebuilds the same 20 results. The store's
//           opening sequence (the statements run before every operation) is
//           timed from the page's own messages and reported apart.
//
// Not a test: prints figures. Needs a Secret Service for the login, so
// bench/run.sh starts it under tests/e2e/with-keyring.sh.
//   node bench/extraction_bench.mjs [N,N,...] [PARTS]
// PARTS: any of rebuild,memory,run separated by commas (default: all).
import { execFileSync } from 'node:child_process';
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { makePdf } from '../tools/service-stand-in/pdf.mjs';
import { WebSocketServer } from 'ws';
import { launchBrowser, openPage, startHost, tempDir } from '../tests/e2e/harness.mjs';
import { DEMO_TOKEN, fakePrograms, signedIn, startStandIn } from '../tests/e2e/signed_in.mjs';

// Programs for both file types, so the environment dialog never covers the deck.
const programs = fakePrograms();

const SIZES = (process.argv[2] ?? '100,1000,5000').split(',').map(Number);
const PARTS = new Set((process.argv[3] ?? 'rebuild,memory,run').split(','));
const ROWS_PER_RESULT = 20;
const KEYS = 10;
const PDF = makePdf([['Invoice Number: BENCH-1', 'Total Amount: 1.00']]);

function peakKiB(pid) {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : NaN;
  } catch {
    return NaN;
  }
}

// The renderer processes under this benchmark's own browsers (the page's is
// the largest); other users' and other runs' browsers are not looked at.
function rendererPeakKiB() {
  const parent = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      // The parent's id is the second field after the name, which may hold blanks.
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === process.pid) return true;
    return false;
  };
  let best = 0;
  for (const pid of parent.keys()) {
    if (!ours(pid)) continue;
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (cmd.includes('chromium') && cmd.includes('--type=renderer')) best = Math.max(best, peakKiB(pid));
    } catch {
      // gone meanwhile
    }
  }
  return best;
}

function resultText(file) {
  const rows = [];
  for (let r = 0; r < ROWS_PER_RESULT; r++) {
    const row = {};
    for (let k = 0; k < KEYS; k++) row[`Key_${k}`] = `f${file} r${r} value ${k}`;
    rows.push(row);
  }
  return JSON.stringify(rows, null, 2);
}

// A workstation with one unit holding `stored` results, written straight to
// disk and to the history the way a run leaves them.
async function workstation(browser, name, stored, { watchCalls = false } = {}) {
  const host = await startHost({ env: programs.env });
  const view = await openPage(host.url, { browser });
  if (watchCalls) await view.page.addInitScript(WATCH_CALLS);
  await signedIn(view.page);
  const db = join(host.appData, 'local.db');
  execFileSync('sqlite3', [db, `INSERT INTO projects (project_name, file_path, schema_id) VALUES ('${name}', 'HalveneApp\\${name}.xlsx', NULL)`]);
  const id = Number(execFileSync('sqlite3', [db, 'SELECT max(id) FROM projects'], { encoding: 'utf8' }).trim());
  const folder = join(host.appData, 'projects', String(id));
  mkdirSync(folder, { recursive: true });
  const inserts = [];
  for (let f = 0; f < stored; f++) {
    const path = join(folder, `${1700000000000 + f}_stored ${f}.pdf`);
    writeFileSync(path, PDF);
    writeFileSync(`${path}.json`, resultText(f));
    const second = new Date(Date.UTC(2026, 0, 1) + f * 1000).toISOString().replace('T', ' ').slice(0, 19);
    inserts.push(`(${id}, 'stored ${f}.pdf', 'Completed', 400, '${path}', '${path}.json', '${second}')`);
  }
  if (inserts.length > 0) {
    const sql = `BEGIN; INSERT INTO extraction_history (project_id, filename, status, units_consumed, file_save_path, result_save_path, created_at) VALUES ${inserts.join(',')}; COMMIT;`;
    execFileSync('sqlite3', [db], { input: sql });
  }
  await view.page.reload();
  await signedIn(view.page);
  await view.page.getByTestId('unit').first().click();
  await view.page.getByTestId('drop-zone').waitFor();
  return { host, view, page: view.page, name, id };
}

// Stages `count` copies of the PDF, presses run and answers the time to the toast.
async function timedRun(ws, count) {
  await ws.page.getByTestId('pdf-input').setInputFiles(Array.from({ length: count }, (_, i) => ({ name: `bench ${i}.pdf`, mimeType: 'application/pdf', buffer: PDF })));
  const ms = await ws.page.evaluate(async () => {
    const start = performance.now();
    document.querySelector('[data-testid=run-button]').click();
    for (;;) {
      const t = document.querySelector('[data-testid=toast-title]');
      if (t) {
        const title = t.textContent;
        document.querySelector('[data-testid=toast-close]').click();
        if (title !== 'Extraction Completed') throw new Error(title);
        return performance.now() - start;
      }
      await new Promise((r) => setTimeout(r, 1));
    }
  });
  return ms;
}

// The rows the rebuild of `stored` results sends, newest result first.
// Self-contained, so the page can run its source too.
function rebuildRows(stored, rowsPer, keys) {
  const data = [];
  for (let f = stored - 1; f >= 0; f--)
    for (let r = 0; r < rowsPer; r++) {
      const row = {};
      for (let k = 0; k < keys; k++) row[`Key_${k}`] = `f${f} r${r} value ${k}`;
      data.push(row);
    }
  return data;
}

// append_to_excel alone from the page, on the rows the rebuild would send.
async function timedCommand(ws, stored) {
  return ws.page.evaluate(`(async () => {
    const data = (${rebuildRows})(${stored}, ${ROWS_PER_RESULT}, ${KEYS});
    const start = performance.now();
    await window.__TESSARINE_IPC__.invoke('append_to_excel', { projectName: ${JSON.stringify(`${ws.name} baseline`)}, data });
    return performance.now() - start;
  })()`);
}

// A command sent by node straight to the host, as the page's bridge would
// send it over HTTP: the host's own dispatcher with no browser in the way.
// Each call on a connection of its own: a kept-alive connection that the host
// has meanwhile closed fails a large upload midway.
async function hostCaller(host) {
  const key = /const KEY = '([0-9a-f]+)'/.exec(await (await host.fetch('/')).text())[1];
  const { hostname, port } = new URL(host.origin);
  return (command, body) =>
    new Promise((ok, fail) => {
      const headers = { 'Content-Type': 'application/json', Origin: host.origin, Cookie: host.cookie, 'Tessarine-Invoke-Key': key };
      const req = httpRequest({ hostname, port, method: 'POST', path: `/ipc/${encodeURIComponent(command)}`, headers, agent: false }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString();
          if (res.statusCode !== 200 || res.headers['tessarine-failed'] === '1') fail(new Error(`${command}: ${text}`));
          else ok(text);
        });
        res.on('error', fail);
      });
      req.on('error', fail);
      req.end(body);
    });
}

// append_to_excel from node on the rows the rebuild would send.
async function timedNative(call, body) {
  const start = performance.now();
  await call('append_to_excel', body);
  return performance.now() - start;
}

// A file written whole or not at all, and kept through a power cut.
function durableWrite(folder, name, data) {
  const temp = join(folder, `.${name}.part`);
  const fd = openSync(temp, 'w', 0o644);
  try {
    writeFileSync(fd, data);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temp, join(folder, name));
  const dir = openSync(folder, 'r');
  try {
    fsyncSync(dir);
  } finally {
    closeSync(dir);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(0).padStart(7)} ms`;
const mib = (kib) => `${(kib / 1024).toFixed(0).padStart(5)} MiB`;
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

async function rebuildBench(standIn) {
  console.log(`rebuild: N stored results of ${ROWS_PER_RESULT} rows x ${KEYS} keys, through the page vs append_to_excel alone, from the page and from node`);
  console.log('      N     rows   rebuild   command    native  /command  /native   µs/row  host peak  page peak');
  const perRow = [];
  let worst = 0;
  for (const n of SIZES) {
    await standIn.control({ reset: true, balance: 1e9, processAnswer: 'empty' });
    const browser = await launchBrowser();
    try {
      // Both units open side by side; after one warm-up of each way, three
      // rounds of the four, interleaved, and the medians.
      const empty = await workstation(browser, 'Empty Unit', 0);
      const ws = await workstation(browser, `Bench ${n}`, n);
      const call = await hostCaller(ws.host);
      const nativeBody = JSON.stringify({ projectName: `${ws.name} native`, data: rebuildRows(n, ROWS_PER_RESULT, KEYS) });
      await timedRun(empty, 1);
      await timedRun(ws, 1);
      await timedCommand(ws, n);
      await timedNative(call, nativeBody);
      const floors = [];
      const wholes = [];
      const commands = [];
      const natives = [];
      for (let round = 0; round < 3; round++) {
        floors.push(await timedRun(empty, 1));
        wholes.push(await timedRun(ws, 1));
        commands.push(await timedCommand(ws, n));
        natives.push(await timedNative(call, nativeBody));
      }
      await empty.view.close();
      await empty.host.stop();
      const rebuild = Math.max(median(wholes) - median(floors), 0);
      const command = median(commands);
      const native = median(natives);
      const rows = n * ROWS_PER_RESULT;
      const host = peakKiB(ws.host.child.pid);
      const page = rendererPeakKiB();
      const ratio = rebuild / command;
      worst = Math.max(worst, ratio);
      perRow.push((rebuild * 1000) / rows);
      console.log(
        `${String(n).padStart(7)} ${String(rows).padStart(8)} ${fmt(rebuild)} ${fmt(command)} ${fmt(native)} ${ratio.toFixed(2).padStart(8)}x ${(rebuild / native).toFixed(2).padStart(7)}x ${perRow.at(-1).toFixed(2).padStart(8)} ${mib(host)} ${mib(page)}`,
      );
      await ws.view.close();
      await ws.host.stop();
    } finally {
      await browser.close();
    }
  }
  const spread = Math.max(...perRow) / Math.min(...perRow) - 1;
  console.log(`  worst ratio to the page's call ${worst.toFixed(2)}x (goal <= 2x); time per row spread ${(spread * 100).toFixed(0)} % (goal <= 25 %); load ${load()}`);
}

const residentKiB = (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// Ten large calls in a row: the host keeps what the first needed, and no more.
async function memoryBench() {
  const CALLS = 10;
  const host = await startHost({ env: programs.env });
  try {
    const call = await hostCaller(host);
    const body = JSON.stringify({ projectName: 'Memory Bench', data: rebuildRows(5000, ROWS_PER_RESULT, KEYS) });
    const after = [];
    for (let i = 0; i < CALLS; i++) {
      await call('append_to_excel', body);
      // A small call behind it, so the large one has let go of its memory.
      await call('plugin:path|join', JSON.stringify({ paths: ['a', 'b'] }));
      after.push(residentKiB(host.child.pid));
    }
    console.log(`memory: ${CALLS} append_to_excel calls of ${(body.length / 1e6).toFixed(1)} MB in a row, host resident memory after each`);
    console.log(`  ${after.map((k) => (k / 1024).toFixed(0)).join(' ')} MiB`);
    console.log(`  after the last ${(after.at(-1) / after[0]).toFixed(2)}x after the first (goal <= 1.10x); load ${load()}`);
  } finally {
    await host.stop();
  }
}

// Watches the page's calls on the IPC socket: each message sent (its
// command and, for SQL, its statement) and each answer, with their times.
// Installed before the page's own scripts, so the bridge's socket is seen.
const WATCH_CALLS = () => {
  window.benchCalls = [];
  const decoder = new TextDecoder();
  const headOf = (bytes) => {
    const size = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0);
    return [JSON.parse(decoder.decode(bytes.subarray(4, 4 + size))), bytes.subarray(4 + size)];
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    // Only the bridge's socket carries calls.
    if (!this.url.includes('/ipc-socket')) return send.call(this, data);
    if (!this.benchWatched) {
      this.benchWatched = true;
      this.addEventListener('message', (e) => window.benchCalls.push({ at: performance.now(), id: headOf(new Uint8Array(e.data))[0].id }));
    }
    const [head, body] = headOf(data);
    const query = head.command.startsWith('plugin:sql|') ? JSON.parse(decoder.decode(body)).query : undefined;
    window.benchCalls.push({ at: performance.now(), id: head.id, command: head.command, query });
    return send.call(this, data);
  };
};

// The store's opening sequences among the watched calls: from the load to
// the answer of the logic check that ends the sequence.
function openingSequences(calls) {
  const answered = new Map(calls.filter((c) => !c.command).map((c) => [c.id, c.at]));
  const spans = [];
  let opened = null;
  for (const c of calls) {
    if (c.command === 'plugin:sql|load') opened = c.at;
    else if (opened !== null && c.query === 'SELECT id FROM schemas LIMIT 1' && answered.has(c.id)) {
      spans.push(answered.get(c.id) - opened);
      opened = null;
    }
  }
  return spans;
}

async function runBench(standIn) {
  const FILES = 20;
  const ROUNDS = 3;
  // Each page costs 20 rupees: enough balance for every run below.
  await standIn.control({ reset: true, balance: 1e9 });
  const processUrl = `${standIn.base}api.php?action=process&token=${encodeURIComponent(DEMO_TOKEN)}`;
  const folder = tempDir('bench-writes');
  const text = resultText(0).slice(0, 200);
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
  const browser = await launchBrowser();
  try {
    const ws = await workstation(browser, 'Run Bench', 0, { watchCalls: true });
    await timedRun(ws, 2); // warm-up
    // The same requests sent by the page itself, with the files as the page
    // gets them from the file input: what the browser adds to a request is
    // neither the interface's nor the bridge's. (The files are staged here
    // once; no run uses them.)
    await ws.page.evaluate(() => {
      const input = document.querySelector('[data-testid=pdf-input]');
      // Before the deck's own handler, which empties the input.
      input.addEventListener('change', () => (window.benchFiles = [...input.files]), { once: true });
    });
    await ws.page.getByTestId('pdf-input').setInputFiles(Array.from({ length: FILES }, (_, i) => ({ name: `bench ${i}.pdf`, mimeType: 'application/pdf', buffer: PDF })));
    const pageAnswers = () =>
      ws.page.evaluate(async (url) => {
        const times = [];
        for (const file of window.benchFiles) {
          const form = new FormData();
          form.append('file', file, file.name);
          form.append('prompt', 'Extract all key data from this document into a structured JSON array of objects suitable for a spreadsheet.');
          const start = performance.now();
          JSON.parse(await (await fetch(url, { method: 'POST', body: form })).text());
          times.push(performance.now() - start);
        }
        return times;
      }, processUrl);
    // The two writes of one file, done directly.
    const directWrites = () => {
      const times = [];
      for (let i = 0; i < FILES; i++) {
        const start = performance.now();
        durableWrite(folder, `${i}_bench.pdf`, PDF);
        durableWrite(folder, `${i}_bench.pdf.json`, text);
        times.push(performance.now() - start);
      }
      return times;
    };
    const db = join(ws.host.appData, 'local.db');
    const rounds = [];
    for (let round = 0; round < ROUNDS; round++) {
      execFileSync('sqlite3', [db, 'DELETE FROM extraction_history']);
      await ws.page.evaluate(() => (window.benchCalls = []));
      const run = (await timedRun(ws, FILES)) / FILES;
      const sequences = openingSequences(await ws.page.evaluate(() => window.benchCalls));
      const answer = mean(await pageAnswers());
      const writes = mean(directWrites());
      rounds.push({ run, answer, writes, overhead: run - answer - writes, sequences });
    }
    const mid = (key) => median(rounds.map((r) => r[key]));
    const sequences = rounds.flatMap((r) => r.sequences);
    console.log(`run: ${FILES} PDFs through the stand-in answering at once; ${ROUNDS} rounds, each with its own floor, medians`);
    console.log(`  per file: run ${mid('run').toFixed(1)} ms; stand-in answer ${mid('answer').toFixed(1)} ms from the page + direct writes ${mid('writes').toFixed(2)} ms`);
    console.log(`  overhead per file ${mid('overhead').toFixed(1)} ms (rounds: ${rounds.map((r) => r.overhead.toFixed(1)).join(', ')}), rebuild of the unit included`);
    console.log(
      `  of which the store's opening sequence: ${(sequences.length / (ROUNDS * FILES)).toFixed(1)} per file, ${median(sequences).toFixed(2)} ms each (median), ${((median(sequences) * sequences.length) / (ROUNDS * FILES)).toFixed(1)} ms per file`,
    );
    // One bridge round trip, for scale.
    const roundTrip = await ws.page.evaluate(async (dir) => {
      const start = performance.now();
      for (let i = 0; i < 200; i++) await window.__TESSARINE_IPC__.invoke('plugin:path|join', { paths: [dir, 'x'] });
      return (performance.now() - start) / 200;
    }, ws.host.appData);
    // The floor of a round trip: a message echoed at once by a WebSocket
    // server in node, from the same page.
    const echo = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    echo.on('connection', (socket) => socket.on('message', (data) => socket.send(data)));
    await new Promise((ok) => echo.once('listening', ok));
    const echoTrip = await ws.page.evaluate(async (url) => {
      const socket = new WebSocket(url);
      socket.binaryType = 'arraybuffer';
      await new Promise((ok) => (socket.onopen = ok));
      const message = new Uint8Array(120);
      const start = performance.now();
      for (let i = 0; i < 200; i++) {
        await new Promise((ok) => {
          socket.onmessage = ok;
          socket.send(message);
        });
      }
      socket.close();
      return (performance.now() - start) / 200;
    }, `ws://127.0.0.1:${echo.address().port}/`);
    echo.close();
    console.log(`  one bridge round trip from the page: ${roundTrip.toFixed(2)} ms (a WebSocket echo from node: ${echoTrip.toFixed(2)} ms); load ${load()}`);
    await ws.view.close();
    await ws.host.stop();
  } finally {
    await browser.close();
  }
}

const standIn = await startStandIn();
try {
  if (PARTS.has('rebuild')) await rebuildBench(standIn);
  if (PARTS.has('memory')) await memoryBench();
  if (PARTS.has('run')) await runBench(standIn);
} finally {
  await standIn.stop();
}
