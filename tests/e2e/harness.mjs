// Shared by the browser suites: the real loopback host in fresh temporary
// folders, and Debian's chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import dns from 'node:dns';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const sourceDir = process.env.TESSARINE_SOURCE_DIR ?? resolve(import.meta.dirname, '../..');
export const serveBinary = process.env.TESSARINE_SERVE ?? join(sourceDir, 'build/tessarine-serve');

// The host's page lives under a name of its own below "localhost", which
// browsers resolve to loopback themselves (RFC 6761); node asks the system's
// resolver, which may not know it. Clients of these suites resolve it as a
// browser does.
const systemLookup = dns.lookup;
dns.lookup = function lookup(hostname, options, callback) {
  if (typeof hostname === 'string' && /\.localhost\.?$/i.test(hostname)) hostname = '127.0.0.1';
  return systemLookup.call(this, hostname, options, callback);
};

export function tempDir(label) {
  return mkdtempSync(join(tmpdir(), `tessarine-${label}-`));
}

// Starts tessarine-serve on a free port. XDG_DATA_HOME and HOME point at
// fresh temporary folders unless given, so no test touches the real ones.
// `openFiles` ("SOFT:HARD") starts it under that open-file limit.
export async function startHost({ dataHome, home, env = {}, port = 0, openFiles } = {}) {
  const ownHome = !home;
  home ??= tempDir('home');
  dataHome ??= join(home, '.local/share');
  const command = openFiles ? ['prlimit', `--nofile=${openFiles}`, '--', serveBinary] : [serveBinary];
  const child = spawn(command[0], [...command.slice(1), '--port', String(port)], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(home, '.config'), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stderr = [];
  child.stderr.on('data', (d) => stderr.push(d.toString()));
  const url = await new Promise((ok, fail) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', ok);
    child.once('exit', (code) => fail(new Error(`tessarine-serve exited with ${code}: ${stderr.join('')}`)));
  });
  const exited = new Promise((ok) => child.once('exit', (code, signal) => ok({ code, signal })));
  const { searchParams } = new URL(url);
  // The printed address leads to the page's own name, where the secret is
  // traded once for the session cookie, as a browser does on opening it.
  const lead = await fetch(url, { redirect: 'manual' });
  const own = lead.status === 307 ? new URL(lead.headers.get('location'), url).href : url;
  const { origin } = new URL(own);
  const trade = own === url ? lead : await fetch(own, { redirect: 'manual' });
  const cookie = (trade.headers.get('set-cookie') ?? '').split(';')[0];
  return {
    // The printed address, secret included: what a user opens.
    url,
    origin,
    token: searchParams.get('token'),
    // "NAME=VALUE", for a Cookie header of requests made outside a browser.
    cookie,
    // fetch() as the browser that opened `url` would: with the session cookie.
    // `target` is a path under the origin or a whole address.
    fetch(target, init = {}) {
      const headers = new Headers(init.headers);
      if (!headers.has('Cookie')) headers.set('Cookie', cookie);
      return fetch(new URL(target, origin), { ...init, headers });
    },
    dataHome,
    home,
    appData: join(dataHome, 'com.halvene.tessarine'),
    child,
    stderr,
    exited,
    async stop({ keepHome = false } = {}) {
      if (child.exitCode === null) child.kill('SIGTERM');
      const result = await exited;
      if (ownHome && !keepHome) rmSync(home, { recursive: true, force: true });
      return result;
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Counts, per command, the host's answers that the page has handled: an
// answer counts once the bridge has settled its call and the callers' own
// steps after it (promise reactions, the render they schedule) have had
// their turn. A test that checks that an answer drew nothing waits for the
// answer first (`answersHandled`). Runs before the page's own scripts, and
// only watches.
function countHandledAnswers() {
  const handled = (window.__tessarineAnswersHandled = {});
  const calls = (window.__tessarineCalls = { inFlight: 0 });
  const sent = () => calls.inFlight++;
  const count = (command) => {
    // A task after the bridge's handler and its reactions, then two frames,
    // by which a render that the answer scheduled has been painted, and a
    // call that those reactions made has been sent.
    setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => {
      handled[command] = (handled[command] ?? 0) + 1;
      calls.inFlight--;
    })));
  };
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      const commands = new Map();
      const send = this.send.bind(this);
      this.send = (message) => {
        try {
          const bytes = new Uint8Array(message.buffer ?? message, message.byteOffset ?? 0);
          const size = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0);
          const head = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + size)));
          commands.set(head.id, head.command);
          sent();
        } catch {}
        return send(message);
      };
      // Added before the bridge sets its own handler, so the count is queued
      // as the answer arrives and runs after the bridge has handled it.
      this.addEventListener('message', (event) => {
        try {
          const size = new DataView(event.data).getUint32(0);
          const head = JSON.parse(new TextDecoder().decode(new Uint8Array(event.data, 4, size)));
          if (commands.has(head.id)) count(commands.get(head.id));
          commands.delete(head.id);
        } catch {}
      });
    }
  };
  const fetchOriginal = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const path = typeof input === 'string' ? input : '';
    if (!path.startsWith('/ipc/')) return fetchOriginal(input, init);
    sent();
    const command = decodeURIComponent(path.slice('/ipc/'.length));
    try {
      const response = await fetchOriginal(input, init);
      response.clone().arrayBuffer().then(() => count(command), () => count(command));
      return response;
    } catch (error) {
      count(command);
      throw error;
    }
  };
}

// Every page that the suites open counts the answers it handles.
export async function newWatchedContext(browser, options) {
  const context = await browser.newContext(options);
  await context.addInitScript(countHandledAnswers);
  return context;
}

// Waits until the page has handled `count` answers of `command` in all.
export async function answersHandled(page, command, count = 1) {
  await page.waitForFunction(([c, n]) => (window.__tessarineAnswersHandled?.[c] ?? 0) >= n, [command, count], { timeout: 30_000 });
}

// Waits until every call the page has made so far is answered and handled,
// including the calls that their handling made: whatever a step just done
// set going in the page has run to its end.
export async function pageCallsSettled(page) {
  await page.waitForFunction(() => window.__tessarineCalls?.inFlight === 0, null, { timeout: 30_000 });
}

// Opens the page in a fresh browser; `console` collects its console lines.
export async function openPage(url, { browser } = {}) {
  const ownBrowser = !browser;
  browser ??= await launchBrowser();
  const context = await newWatchedContext(browser);
  const page = await context.newPage();
  const console = [];
  page.on('console', (m) => console.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => console.push(`pageerror: ${e.message}`));
  await page.goto(url);
  return {
    browser,
    page,
    console,
    async close() {
      await context.close();
      if (ownBrowser) await browser.close();
    },
  };
}

// Calls the host through the page's own bridge.
export function invoke(page, command, args, options) {
  return page.evaluate(
    async ([command, args, options]) => {
      try {
        const value = await window.__TESSARINE_IPC__.invoke(command, args, options);
        return { ok: true, value: value instanceof Uint8Array ? { bytes: Array.from(value) } : value };
      } catch (error) {
        return { ok: false, error: typeof error === 'string' ? error : `not a bare text: ${String(error)}` };
      }
    },
    [command, args, options],
  );
}
