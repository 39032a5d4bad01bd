// The loopback host as another local user, a page on another local site, and
// a slow or careless client would meet it: who gets an answer at all, what
// every answer carries, how files and command answers are encoded, and that
// slow clients cannot hold the host.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { connect } from 'node:net';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { invoke, openPage, startHost, tempDir } from './harness.mjs';

// A stand-in for xdg-mime that logs every start: a command that ran leaves a line.
function recordingXdgMime(dir) {
  mkdirSync(dir, { recursive: true });
  const log = join(dir, 'xdg-mime.log');
  writeFileSync(join(dir, 'xdg-mime'), `#!/bin/sh\necho "$*" >> '${log}'\n`);
  chmodSync(join(dir, 'xdg-mime'), 0o755);
  return () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).length : 0);
}

// Raw HTTP: the headers are exactly the test's, and no body is decoded.
function raw(origin, { method = 'GET', path = '/', headers = {}, body } = {}) {
  const url = new URL(origin);
  return new Promise((ok, fail) => {
    // A Host of null sends none at all.
    const setHost = headers.Host !== null;
    if (!setHost) headers = Object.fromEntries(Object.entries(headers).filter(([k]) => k !== 'Host'));
    const req = request({ host: url.hostname, port: url.port, path, method, headers, setHost, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', fail);
    req.end(body);
  });
}

// Sends only a request line and headers that announce a body, then waits for
// the answer; the body is never sent, so an answer proves it was not awaited.
function headersOnly(origin, path, headers) {
  const { hostname, port } = new URL(origin);
  return new Promise((ok, fail) => {
    const socket = connect(Number(port), hostname);
    let text = '';
    const timer = setTimeout(() => {
      socket.destroy();
      fail(new Error(`no answer to ${path} without its body`));
    }, 5000);
    socket.on('data', (d) => (text += d));
    socket.on('close', () => {
      clearTimeout(timer);
      ok(text);
    });
    socket.on('error', () => {});
    const lines = Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`);
    // "PUT /x" names its method; a bare path is a POST.
    const line = path.includes(' ') ? path : `POST ${path}`;
    socket.write(`${line} HTTP/1.1\r\n${lines.join('')}\r\n`);
  });
}

const invokeKeyOf = (page) => /const KEY = '([0-9a-f]+)'/.exec(page)[1];
const OPEN_PRINTED_ADDRESS = 'Open the address that tessarine-serve printed when it started.\n';

describe('the loopback host', () => {
  // own: the page's own "<random>.localhost:PORT".
  let host, runs, key, port, own;

  before(async () => {
    const bin = tempDir('bin');
    runs = recordingXdgMime(bin);
    host = await startHost({ env: { PATH: `${bin}:${process.env.PATH}` } });
    port = Number(new URL(host.origin).port);
    own = new URL(host.origin).host;
    key = invokeKeyOf(await (await host.fetch('/')).text());
  });
  after(async () => {
    await host?.stop();
  });

  test('prints its address with the secret, and trades the secret for a session cookie once', async () => {
    assert.match(host.url, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);
    assert.match(own, new RegExp(`^[0-9a-f]{32}\\.localhost:${port}$`));
    const r = await raw(host.origin, { path: `/?token=${host.token}&view=history`, headers: { Host: own } });
    assert.equal(r.status, 303);
    assert.equal(r.headers.location, '/?view=history');
    const [cookie, ...attributes] = r.headers['set-cookie'][0].split('; ');
    assert.match(cookie, new RegExp(`^tessarine-session-${port}=[0-9a-f]{64}$`));
    assert.ok(!cookie.includes(host.token), 'the cookie is not the secret');
    assert.deepEqual(attributes.sort(), ['HttpOnly', 'Path=/', 'SameSite=Strict']);
  });

  test('a client without the secret or the session cookie is only told where to start', async () => {
    const before = runs();
    const page = await (await host.fetch('/')).text();
    const script = /src="([^"]+\.js)"/.exec(page)[1];
    const ipc = { 'Content-Type': 'application/json', Origin: host.origin, 'Tessarine-Invoke-Key': key };
    const [name, value] = host.cookie.split('=');
    const cases = [
      ['the page', { path: '/' }],
      ['the page by name', { path: '/index.html' }],
      ['the script', { path: script }],
      ['a command with the key', { method: 'POST', path: '/ipc/check_system_requirements', headers: ipc, body: '{}' }],
      ['a plugin call with the key', { method: 'POST', path: '/ipc/plugin%3Apath%7Cresolve_directory', headers: ipc, body: '{"directory":1}' }],
      ['a wrong secret', { path: `/?token=${'0'.repeat(64)}` }],
      ['the secret cut short', { path: `/?token=${host.token.slice(0, 63)}` }],
      ['the secret under another name', { path: `/?secret=${host.token}` }],
      ['the secret in a header', { path: '/', headers: { Authorization: `Bearer ${host.token}` } }],
      ['a wrong cookie value', { path: '/', headers: { Cookie: `${name}=${'0'.repeat(64)}` } }],
      ['the secret as the cookie', { path: '/', headers: { Cookie: `${name}=${host.token}` } }],
      ['the cookie under another port’s name', { path: '/', headers: { Cookie: `tessarine-session-${port + 1}=${value}` } }],
      ['the cookie value with more after it', { path: '/', headers: { Cookie: `${name}=${value}0` } }],
      ['a command with a wrong cookie', { method: 'POST', path: '/ipc/check_system_requirements', headers: { ...ipc, Cookie: `${name}=x` }, body: '{}' }],
    ];
    for (const [label, c] of cases) {
      const r = await raw(host.origin, c);
      assert.equal(r.status, 403, label);
      assert.equal(r.body.toString(), OPEN_PRINTED_ADDRESS, label);
    }
    assert.equal(runs(), before, 'no command ran');
  });

  test('a cookie of an earlier run of the host opens nothing', async () => {
    const second = await startHost();
    try {
      const secondPort = new URL(second.origin).port;
      const value = host.cookie.split('=')[1];
      const r = await raw(second.origin, { headers: { Cookie: `tessarine-session-${secondPort}=${value}` } });
      assert.equal(r.status, 403);
      assert.equal((await second.fetch('/')).status, 200);
    } finally {
      await second.stop();
    }
  });

  test('another local user gets nothing', { skip: process.getuid?.() !== 0 && 'needs root to act as nobody' }, () => {
    const asNobody = (...args) =>
      execFileSync('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', 'curl', '-s', '-o', '/dev/null', '-w', '%{http_code}', ...args], { encoding: 'utf8' });
    assert.equal(asNobody(`${host.origin}/`), '403');
    assert.equal(asNobody(`${host.origin}/?token=`), '403');
    assert.equal(asNobody('-H', `Tessarine-Invoke-Key: ${key}`, '-H', `Origin: ${host.origin}`, '--data', '{}', `${host.origin}/ipc/check_system_requirements`), '403');
  });

  test('Host, secret and cookie decide together', async () => {
    const printed = `127.0.0.1:${port}`;
    const local = `localhost:${port}`;
    const cases = [
      // [label, Host, path, cookie, status, Location]
      ['another name', `evil.example:${port}`, `/?token=${host.token}`, true, 421],
      ['another port', `127.0.0.1:${port + 1}`, '/', true, 421],
      ['our own name on another port', own.replace(`:${port}`, `:${port + 1}`), '/', true, 421],
      ['another name under localhost', `${'0'.repeat(32)}.localhost:${port}`, '/', true, 421],
      ['no Host', null, '/', true, 421],
      ['the address with the port left out', '127.0.0.1', '/', true, 421],
      ['the printed address without secret or cookie', printed, '/', false, 403],
      ['the printed address leads to our own name', printed, `/?token=${host.token}`, false, 307, `${host.origin}/?token=${host.token}`],
      ['localhost without secret or cookie', local, '/', false, 403],
      ['localhost with the secret keeps path and query', local, `/assets/x.js?a=1&token=${host.token}`, false, 307, `${host.origin}/assets/x.js?a=1&token=${host.token}`],
      ['localhost with the cookie', local, '/?view=a', true, 307, `${host.origin}/?view=a`],
      ['our own name with the secret', own, `/?token=${host.token}`, false, 303, '/'],
      ['our own name with the cookie', own, '/', true, 200],
    ];
    for (const [label, hostHeader, path, withCookie, status, location] of cases) {
      const headers = { Host: hostHeader };
      if (withCookie) headers.Cookie = host.cookie;
      const r = await raw(host.origin, { path, headers });
      assert.equal(r.status, status, label);
      assert.equal(r.headers.location, location, label);
    }
  });

  test('calls from another origin, with another key, or without one run nothing', async () => {
    const before = runs();
    const ipc = { 'Content-Type': 'application/json', Cookie: host.cookie };
    const cases = [
      ['no key', { Origin: host.origin }, 403, ''],
      ['a wrong key', { Origin: host.origin, 'Tessarine-Invoke-Key': 'f'.repeat(64) }, 403, ''],
      ['another local site with the key', { Origin: `http://127.0.0.1:${port + 1}`, 'Tessarine-Invoke-Key': key }, 200, 'Command plugin:path|resolve_directory not allowed by ACL'],
      ['localhost as origin with the key', { Origin: `http://localhost:${port}`, 'Tessarine-Invoke-Key': key }, 200, 'Command plugin:path|resolve_directory not allowed by ACL'],
      ['the printed address as origin with the key', { Origin: `http://127.0.0.1:${port}`, 'Tessarine-Invoke-Key': key }, 200, 'Command plugin:path|resolve_directory not allowed by ACL'],
    ];
    for (const [label, headers, status, text] of cases) {
      const r = await raw(host.origin, { method: 'POST', path: '/ipc/plugin%3Apath%7Cresolve_directory', headers: { ...ipc, ...headers }, body: '{"directory":14}' });
      assert.equal(r.status, status, label);
      // A refusal is an answered call marked as failed; a dropped one is bare.
      assert.equal(r.headers['tessarine-failed'], status === 200 ? '1' : undefined, label);
      assert.equal(r.body.toString(), text, label);
    }
    assert.equal(runs(), before);
  });

  test('a call that cannot run is answered from its headers, its body never awaited', async () => {
    const base = { Host: own, 'Content-Type': 'application/json', Origin: host.origin, 'Content-Length': '400000000' };
    const withAll = { ...base, Cookie: host.cookie, 'Tessarine-Invoke-Key': key };
    const cases = [
      ['no cookie', '/ipc/check_system_requirements', { ...base, 'Tessarine-Invoke-Key': key }, /^HTTP\/1\.1 403 /],
      ['no key', '/ipc/check_system_requirements', { ...base, Cookie: host.cookie }, /^HTTP\/1\.1 403 /],
      ['another Host', '/ipc/check_system_requirements', { ...withAll, Host: `evil.example:${port}` }, /^HTTP\/1\.1 421 /],
      ['the printed address', '/ipc/check_system_requirements', { ...withAll, Host: `127.0.0.1:${port}` }, /^HTTP\/1\.1 421 /],
      ['an unknown command', '/ipc/no_such_command', withAll, /\r\n\r\nCommand no_such_command not found$/],
      ['an unknown plugin command', '/ipc/plugin%3Afs%7Cno_such', withAll, /\r\n\r\nCommand plugin:fs\|no_such not allowed by ACL$/],
      ['a body over the limit', '/ipc/append_to_excel', { ...withAll, 'Content-Length': String(512 * 1024 * 1024 + 1) }, /^HTTP\/1\.1 413 /],
      ['a body for no call', '/upload', withAll, /^HTTP\/1\.1 404 /],
      ['a body for no call, by another method', 'PUT /ipc/append_to_excel', withAll, /^HTTP\/1\.1 404 /],
      ['a body of no declared length', '/ipc/append_to_excel', { ...withAll, 'Content-Length': undefined, 'Transfer-Encoding': 'chunked' }, /^HTTP\/1\.1 411 /],
    ];
    for (const [label, path, headers, answer] of cases) {
      const defined = Object.fromEntries(Object.entries(headers).filter(([, v]) => v !== undefined));
      const text = await headersOnly(host.origin, path, defined);
      assert.match(text, answer, label);
      assert.match(text, /\r\nConnection: close\r\n/, label);
    }
    // Still answering.
    assert.equal((await host.fetch('/')).status, 200);
  });

  test('every answer refuses to be framed', async () => {
    const page = await (await host.fetch('/')).text();
    const ipc = { 'Content-Type': 'application/json', Origin: host.origin, Cookie: host.cookie, 'Tessarine-Invoke-Key': key };
    const cases = [
      ['the page', { headers: { Cookie: host.cookie } }, 200],
      ['the script', { path: /src="([^"]+\.js)"/.exec(page)[1], headers: { Cookie: host.cookie, 'Accept-Encoding': 'br' } }, 200],
      ['the trade of the secret', { path: `/?token=${host.token}` }, 303],
      ['no cookie', {}, 403],
      ['another Host', { headers: { Host: 'evil.example' } }, 421],
      ['localhost', { headers: { Host: `localhost:${port}`, Cookie: host.cookie } }, 307],
      ['a command', { method: 'POST', path: '/ipc/check_system_requirements', headers: ipc, body: '{}' }, 200],
      ['a refused command', { method: 'POST', path: '/ipc/open_file', headers: ipc, body: '{}' }, 200],
      ['a malformed request line', { method: 'GET', path: '/%', headers: { Cookie: host.cookie } }, 200],
    ];
    for (const [label, c, status] of cases) {
      const r = await raw(host.origin, c);
      assert.equal(r.status, status, label);
      assert.equal(r.headers['content-security-policy'], "frame-ancestors 'none'", label);
      assert.equal(r.headers['x-frame-options'], 'DENY', label);
    }
  });

  test('another local user’s server on another port receives nothing that admits it', async () => {
    // What a browser that opened our address sends to a server on another
    // loopback port: when the user opens it, and when any page (here ours)
    // sends the browser there.
    const received = [];
    const stranger = createServer((req, res) => {
      received.push({ path: req.url, headers: req.headers });
      res.writeHead(200, { 'Content-Type': 'text/html', 'Access-Control-Allow-Origin': req.headers.origin ?? '*', 'Access-Control-Allow-Credentials': 'true' });
      res.end('<p>elsewhere</p>');
    });
    await new Promise((ok) => stranger.listen(0, '127.0.0.1', ok));
    const strangerPort = stranger.address().port;
    const view = await openPage(host.url);
    try {
      assert.equal(view.page.url(), `${host.origin}/`);
      await view.page.evaluate(async (p) => {
        for (const at of [`http://127.0.0.1:${p}/fetched`, `http://localhost:${p}/fetched`]) {
          await fetch(at, { credentials: 'include' }).catch(() => {});
        }
      }, strangerPort);
      for (const at of [`http://127.0.0.1:${strangerPort}/opened`, `http://localhost:${strangerPort}/opened`]) {
        await view.page.goto(at);
      }
      assert.ok(received.length >= 4, `the stranger saw ${received.length} requests`);
      const ourSecrets = [host.token, host.cookie.split('=')[1], key];
      for (const { path, headers } of received) {
        const sent = JSON.stringify(headers) + path;
        for (const secret of ourSecrets) assert.ok(!sent.includes(secret), `${path} carried one of our secrets`);
        // Whatever it got, replayed against the host, admits nobody.
        const replayed = await raw(host.origin, { headers: { ...(headers.cookie ? { Cookie: headers.cookie } : {}) } });
        assert.equal(replayed.status, 403, path);
      }
    } finally {
      await view.close();
      stranger.close();
    }
  });

  test('a page on another local site cannot show ours in a frame', async () => {
    const framer = createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<iframe id="f" src="${host.url}"></iframe>`);
    });
    await new Promise((ok) => framer.listen(0, '127.0.0.1', ok));
    const view = await openPage(host.url);
    try {
      // The browser holds the session cookie, as a user who opened the address would.
      await view.page.goto(`http://127.0.0.1:${framer.address().port}/`);
      await view.page.waitForTimeout(500);
      const framed = view.page.frames().find((f) => f !== view.page.mainFrame());
      const bridge = await framed.evaluate(() => typeof window.__TESSARINE_IPC__).catch(() => 'unreachable');
      assert.notEqual(bridge, 'object');
    } finally {
      await view.close();
      framer.close();
    }
  });

  test('files are sent as stored, Brotli-encoded or decoded; command answers never compressed', async () => {
    const page = await (await host.fetch('/')).text();
    const files = [/src="([^"]+\.js)"/.exec(page)[1], /href="([^"]+\.css)"/.exec(page)[1], '/Halvene_Logo.png'];
    const accepting = ['br', 'gzip, deflate, br', 'gzip, deflate, br, zstd', 'BR;q=0.5', '*'];
    const refusing = [undefined, 'gzip, deflate', 'identity', 'br;q=0', 'br;q=0.0, gzip', '*;q=0'];
    for (const file of files) {
      const plain = await raw(host.origin, { path: file, headers: { Cookie: host.cookie } });
      assert.equal(plain.status, 200, file);
      assert.equal(plain.headers['content-encoding'], undefined, file);
      assert.equal(plain.headers.vary, 'Accept-Encoding', file);
      for (const encoding of accepting) {
        const r = await raw(host.origin, { path: file, headers: { Cookie: host.cookie, 'Accept-Encoding': encoding } });
        assert.equal(r.headers['content-encoding'], 'br', `${file} ${encoding}`);
        assert.equal(r.headers.vary, 'Accept-Encoding', file);
        assert.equal(r.headers['content-type'], plain.headers['content-type'], file);
        assert.ok(r.body.length < plain.body.length, `${file} is sent compressed`);
        assert.ok(brotliDecompressSync(r.body).equals(plain.body), `${file} ${encoding} decodes to the file`);
      }
      for (const encoding of refusing) {
        const headers = { Cookie: host.cookie };
        if (encoding) headers['Accept-Encoding'] = encoding;
        const r = await raw(host.origin, { path: file, headers });
        assert.equal(r.headers['content-encoding'], undefined, `${file} ${encoding}`);
        assert.ok(r.body.equals(plain.body), `${file} ${encoding}`);
      }
    }
    // The page carries the key made for this process: always sent plain.
    const pageAnswer = await raw(host.origin, { headers: { Cookie: host.cookie, 'Accept-Encoding': 'br' } });
    assert.equal(pageAnswer.headers['content-encoding'], undefined);
    assert.equal(pageAnswer.body.toString(), page);

    const ipc = { 'Content-Type': 'application/json', Origin: host.origin, Cookie: host.cookie, 'Tessarine-Invoke-Key': key, 'Accept-Encoding': 'gzip, deflate, br' };
    const calls = [
      ['/ipc/check_system_requirements', '{}', undefined, '{"excel_installed":false,"pdf_installed":false}'],
      ['/ipc/open_file', '{}', '1', 'invalid args `path` for command `open_file`: command open_file missing required key path'],
      ['/ipc/plugin%3Apath%7Cresolve_directory', `{"directory":14,"path":"${'x'.repeat(4000)}"}`, undefined, null],
    ];
    for (const [path, body, failed, text] of calls) {
      const r = await raw(host.origin, { method: 'POST', path, headers: ipc, body });
      assert.equal(r.status, 200, path);
      assert.equal(r.headers['tessarine-failed'], failed, path);
      assert.equal(r.headers['content-encoding'], undefined, path);
      assert.equal(r.headers['content-length'], String(r.body.length), path);
      if (text !== null) assert.equal(r.body.toString(), text, path);
      else assert.ok(JSON.parse(r.body.toString()).endsWith('x'.repeat(4000)), path);
    }
  });

  test('clients that send their header slowly hold no thread and are cut off at the header limit', async () => {
    // A header limit of its own, far longer than the normal calls take even
    // on a busy machine, so the calls cannot have been answered only because
    // the slow clients were cut off first; and more slow clients than the
    // host has threads of any kind.
    const HEADER_LIMIT_MS = 60000;
    const SLOW_CLIENTS = 48;
    const own = await startHost({ env: { TESSARINE_SERVE_HEADER_LIMIT_MS: String(HEADER_LIMIT_MS) } });
    const view = await openPage(own.url);
    const { hostname, port: ownPort } = new URL(own.origin);
    const slow = [];
    const closed = [];
    // One byte of a header every 200 ms: a whole header would take minutes.
    const header = `GET / HTTP/1.1\r\nHost: ${new URL(own.origin).host}\r\nCookie: ${own.cookie}\r\n`.repeat(8);
    let sent = 0;
    const drip = setInterval(() => {
      for (const s of slow) if (!s.destroyed) s.write(header[sent % header.length]);
      sent++;
    }, 200);
    try {
      for (let i = 0; i < SLOW_CLIENTS; i++) {
        const socket = connect(Number(ownPort), hostname);
        socket.on('error', () => {});
        closed.push(new Promise((ok) => socket.on('close', ok)));
        await new Promise((ok) => socket.once('connect', ok));
        slow.push(socket);
      }
      // Every slow client has begun its header before the normal calls go.
      const begun = sent;
      while (sent === begun) await new Promise((ok) => setTimeout(ok, 50));
      // Normal calls, from the open page and on a new connection, are
      // answered while all of them are still connected.
      const normal = await Promise.all([
        invoke(view.page, 'check_system_requirements').then((r) => r.ok),
        raw(own.origin, { headers: { Cookie: own.cookie } }).then((r) => r.status === 200),
      ]);
      assert.deepEqual(normal, [true, true]);
      assert.ok(slow.every((s) => !s.destroyed), 'the slow clients were still connected');
      // The header limit ends each of them long before its header could end.
      await Promise.all(closed);
      assert.ok(sent < header.length, 'cut off before their headers were whole');
    } finally {
      clearInterval(drip);
      for (const s of slow) s.destroy();
      await view.close();
      await own.stop();
    }
  });

  test('a stranger holding connections takes no descriptor an admitted client needs', { timeout: 180000 }, async () => {
    // A low soft limit under a higher hard one, as desktops often start
    // programs; the host raises the soft limit to the hard one.
    const limited = await startHost({ openFiles: '256:512' });
    const view = await openPage(limited.url);
    const { hostname, port: limitedPort } = new URL(limited.origin);
    const limits = readFileSync(`/proc/${limited.child.pid}/limits`, 'utf8');
    assert.match(limits, /^Max open files\s+512\s+512\s/m);
    // One process keeps 700 connections open that never send a byte,
    // opening a new one whenever one is closed.
    let flooding = true;
    let dropped = 0;
    const strangers = new Set();
    const openStranger = () => {
      if (!flooding) return;
      const s = connect(Number(limitedPort), '127.0.0.1');
      s.on('error', () => {});
      s.on('close', () => {
        strangers.delete(s);
        dropped++;
        setImmediate(openStranger);
      });
      strangers.add(s);
    };
    try {
      for (let i = 0; i < 700; i++) openStranger();
      // The host has dropped strangers to stay within its cap.
      while (dropped === 0) await new Promise((ok) => setTimeout(ok, 50));
      const dir = join(limited.appData, 'flood');
      const files = await view.page.evaluate(async (dir) => {
        const ipc = window.__TESSARINE_IPC__;
        await ipc.invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } });
        const read = [];
        for (let i = 0; i < 20; i++) {
          const path = `${dir}/f${i}.bin`;
          await ipc.invoke('plugin:fs|write_file', new Uint8Array([i, 1, 2, 3]), { headers: { path: encodeURIComponent(path), options: '{}' } });
          read.push(Array.from(await ipc.invoke('plugin:fs|read_file', { path })));
        }
        return read;
      }, dir);
      assert.deepEqual(files, Array.from({ length: 20 }, (_, i) => [i, 1, 2, 3]));
      const results = [
        await invoke(view.page, 'plugin:sql|load', { db: 'sqlite:flood.db' }),
        await invoke(view.page, 'plugin:sql|select', { db: 'sqlite:flood.db', query: 'SELECT 1 AS one', values: [] }),
        await invoke(view.page, 'check_system_requirements'),
      ];
      for (const r of results) assert.equal(r.ok, true, JSON.stringify(r));
      // And a new page load, on new connections, while the flood goes on.
      await view.page.reload();
      assert.equal((await invoke(view.page, 'plugin:path|join', { paths: ['a', 'b'] })).ok, true);
    } finally {
      flooding = false;
      for (const s of strangers) s.destroy();
      await view.close();
      await limited.stop();
    }
  });

  test('a stranger’s request is logged once, short, without its header values', async () => {
    // Control bytes that would set the terminal's title, write its clipboard
    // or overwrite the line, and a long value, in the Host and other headers.
    const control = '\x1b]0;owned\x07\x1b]52;c;ZXZpbA==\x07\rfake line';
    const long = `owned.example${'x'.repeat(8000)}`;
    const { hostname } = new URL(host.origin);
    const send = (request) =>
      new Promise((ok) => {
        const socket = connect(port, hostname);
        let text = '';
        socket.on('data', (d) => (text += d));
        socket.on('error', () => {});
        socket.on('close', () => ok(text));
        socket.write(request, 'latin1');
      });
    const before = host.stderr.join('').length;
    const cases = [
      ['control bytes in Host', `GET / HTTP/1.1\r\nHost: ${control}\r\nConnection: close\r\n\r\n`],
      ['a long Host', `GET / HTTP/1.1\r\nHost: ${long}\r\nConnection: close\r\n\r\n`],
      ['control bytes without the secret', `GET / HTTP/1.1\r\nHost: ${own}\r\nUser-Agent: ${control}\r\nConnection: close\r\n\r\n`],
      ['a long value without the secret', `GET /${long} HTTP/1.1\r\nHost: ${own}\r\nUser-Agent: ${long}\r\nConnection: close\r\n\r\n`],
    ];
    // Each refusal by name or secret is logged once, before its answer goes
    // (a request the parser refuses gets 400 and no line).
    let logged = 1;
    for (const [label, request] of cases) {
      const status = Number(/^HTTP\/1\.1 (\d+) /.exec(await send(request))?.[1]);
      assert.ok([400, 403, 421].includes(status), `${label}: ${status}`);
      if (status !== 400) logged++;
    }
    // A last refusal that is surely logged: once as many lines are there,
    // every earlier request's line is too, and any more would be as well.
    assert.match(await send(`GET / HTTP/1.1\r\nHost: ${own}\r\nConnection: close\r\n\r\n`), /^HTTP\/1\.1 403 /);
    const lines = () => host.stderr.join('').slice(before).split('\n').filter(Boolean);
    while (lines().length < logged) await new Promise((ok) => setTimeout(ok, 20));
    assert.equal(lines().length, logged, lines().join('\n'));
    for (const line of lines()) {
      assert.ok(line.length < 120, line);
      assert.doesNotMatch(line, /[\x00-\x1f\x7f]/, line);
      assert.ok(!line.includes('owned') && !line.includes('fake') && !line.includes('xxx'), line);
    }
  });

  test('opened under localhost, the address leads to 127.0.0.1 and its calls work', async () => {
    const view = await openPage(host.url.replace('127.0.0.1', 'localhost'));
    try {
      assert.equal(view.page.url(), `${host.origin}/`);
      assert.equal((await invoke(view.page, 'plugin:path|resolve_directory', { directory: 14 })).ok, true);
      assert.deepEqual(await invoke(view.page, ''), { ok: false, error: 'Command  not found' });
    } finally {
      await view.close();
    }
  });
});
