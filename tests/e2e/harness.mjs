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

// Opens the page in a fresh browser; `console` collects its console lines.
export async function openPage(url, { browser } = {}) {
  const ownBrowser = !browser;
  browser ??= await launchBrowser();
  const context = await browser.newContext();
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
