// The loopback host's IPC socket: who may open one, that a call on it runs
// exactly as over HTTP, and that a client who misuses it loses only its own
// socket. The page falls back to HTTP when it cannot have one.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import WebSocket from 'ws';
import { invoke, openPage, startHost } from './harness.mjs';

const encoder = new TextEncoder();

// head length (4 bytes, big-endian) · head (JSON) · body, as the page sends it.
function message(head, body = new Uint8Array()) {
  const h = typeof head === 'string' ? encoder.encode(head) : encoder.encode(JSON.stringify(head));
  const out = Buffer.alloc(4 + h.length + body.length);
  out.writeUInt32BE(h.length, 0);
  out.set(h, 4);
  out.set(body, 4 + h.length);
  return out;
}

const call = (id, command, args = {}) => message({ id, command, raw: false, headers: {} }, encoder.encode(JSON.stringify(args)));

function answerOf(data) {
  const size = data.readUInt32BE(0);
  return { head: JSON.parse(data.subarray(4, 4 + size).toString()), body: data.subarray(4 + size) };
}

describe('the IPC socket', () => {
  let host, key, port;

  // Opens a socket as our page would, with whatever the case changes. Settles
  // with the open socket, or with the status of the refused upgrade.
  function open({ headers = {}, query } = {}) {
    const ws = new WebSocket(`${host.origin.replace('http:', 'ws:')}/ipc-socket?${query ?? `key=${key}`}`, {
      headers: { Cookie: host.cookie, Origin: host.origin, ...headers },
    });
    return new Promise((ok, fail) => {
      ws.once('open', () => ok({ ws }));
      ws.once('unexpected-response', (_req, res) => {
        ok({ status: res.statusCode });
        ws.terminate();
      });
      ws.once('error', fail);
    });
  }

  // Sends messages and collects answers by id until `count` have come.
  function exchange(ws, messages, count = messages.length) {
    return new Promise((ok, fail) => {
      const answers = new Map();
      const onMessage = (data) => {
        const a = answerOf(data);
        answers.set(a.head.id, a);
        if (answers.size === count) {
          ws.off('message', onMessage);
          ok(answers);
        }
      };
      ws.on('message', onMessage);
      ws.once('close', (code) => fail(new Error(`closed with ${code}`)));
      for (const m of messages) ws.send(m);
    });
  }

  // The close code a socket ends with after `data` is sent on it.
  function closedBy(ws, data) {
    return new Promise((ok) => {
      ws.once('close', (code) => ok(code));
      ws.send(data, { binary: typeof data !== 'string' });
    });
  }

  before(async () => {
    host = await startHost();
    port = Number(new URL(host.origin).port);
    key = /const KEY = '([0-9a-f]+)'/.exec(await (await host.fetch('/')).text())[1];
  });
  after(async () => {
    await host?.stop();
  });

  test('only our page opens one: with the cookie, from our origin, with the invoke key', async () => {
    const cases = [
      ['our page', {}, undefined],
      ['no cookie', { headers: { Cookie: '' } }, 403],
      ['a wrong cookie', { headers: { Cookie: `${host.cookie.split('=')[0]}=${'0'.repeat(64)}` } }, 403],
      ['another local site', { headers: { Origin: `http://127.0.0.1:${port + 1}` } }, 403],
      ['localhost as origin', { headers: { Origin: `http://localhost:${port}` } }, 403],
      ['no origin', { headers: { Origin: '' } }, 403],
      ['no key', { query: '' }, 403],
      ['a wrong key', { query: `key=${'f'.repeat(64)}` }, 403],
      ['the key cut short', { query: `key=${key.slice(1)}` }, 403],
      ['another name for us', { headers: { Host: `evil.example:${port}` } }, 421],
    ];
    for (const [label, options, status] of cases) {
      const r = await open(options);
      assert.equal(r.status, status, label);
      r.ws?.close();
    }
  });

  test('calls run as over HTTP: values, failures, and bytes both ways', async () => {
    const { ws } = await open();
    const dir = join(host.appData, 'socket');
    const file = join(dir, 'a "b" 🧾 c.bin');
    const bytes = Uint8Array.from({ length: 300 }, (_, i) => i % 256);
    const answers = await exchange(ws, [call(1, 'plugin:path|resolve_directory', { directory: 14 }), call(2, 'no_such_command')]);
    assert.deepEqual(JSON.parse(answers.get(1).body), await (await host.fetch('/ipc/plugin%3Apath%7Cresolve_directory', { method: 'POST', headers: { 'Content-Type': 'application/json', Origin: host.origin, 'Tessarine-Invoke-Key': key }, body: '{"directory":14}' })).json());
    assert.deepEqual(answers.get(1).head, { id: 1, status: 200, failed: false, type: 'application/json' });
    assert.equal(answers.get(2).head.failed, true);
    assert.equal(answers.get(2).body.toString(), 'Command no_such_command not found');

    // In order: each answer before the next call, as the page awaits them.
    const [made] = (await exchange(ws, [call(3, 'plugin:fs|mkdir', { path: dir, options: { recursive: true } })])).values();
    assert.equal(made.head.failed, false, made.body.toString());
    const headers = { path: encodeURIComponent(file), options: '{}' };
    const [written] = (await exchange(ws, [message({ id: 4, command: 'plugin:fs|write_file', raw: true, headers }, bytes)])).values();
    assert.equal(written.head.failed, false, written.body.toString());
    assert.deepEqual(new Uint8Array(readFileSync(file)), bytes);
    const [read] = (await exchange(ws, [call(5, 'plugin:fs|read_file', { path: file })])).values();
    assert.equal(read.head.type, 'application/octet-stream');
    assert.deepEqual(new Uint8Array(read.body), bytes);
    const [outside] = (await exchange(ws, [call(6, 'plugin:fs|read_file', { path: '/etc/passwd' })])).values();
    assert.equal(outside.head.failed, true);
    ws.close();
  });

  test('more calls at once than a socket takes in are all answered', async () => {
    const { ws } = await open();
    const calls = Array.from({ length: 200 }, (_, i) => call(i + 1, 'plugin:path|join', { paths: ['a', String(i)] }));
    const answers = await exchange(ws, calls);
    for (let i = 0; i < 200; i++) assert.equal(JSON.parse(answers.get(i + 1).body), `a/${i}`);
    ws.close();
  });

  test('a client that breaks the message form loses its socket, and the host goes on', async () => {
    const long = Buffer.alloc(4);
    long.writeUInt32BE(100, 0);
    const cases = [
      ['a text message', 'hello', 1002],
      ['shorter than a head length', Buffer.from([0, 0]), 1002],
      ['a head length past the end', Buffer.concat([long, Buffer.from('{}')]), 1002],
      ['a head that is not JSON', message('{"id":1,'), 1002],
      ['a head that is not an object', message('[1]'), 1002],
      ['a head without id', message({ command: 'x' }), 1002],
      ['a head with a member of its own', message({ id: 1, command: 'x', extra: 1 }), 1002],
      ['an id past what the page can count', message({ id: 2 ** 53, command: 'x' }), 1002],
      ['a header that is not text', message({ id: 1, command: 'x', headers: { path: 1 } }), 1002],
      // Refused while it is still arriving: the close frame can be lost to
      // the connection's reset.
      ['a message over 64 MiB', Buffer.alloc(64 * 1024 * 1024 + 1), [1009, 1006]],
    ];
    for (const [label, data, code] of cases) {
      const { ws } = await open();
      const closed = await closedBy(ws, data);
      assert.ok([code].flat().includes(closed), `${label}: closed with ${closed}`);
    }
    const { ws } = await open();
    const [answer] = (await exchange(ws, [call(1, 'plugin:path|join', { paths: ['still', 'here'] })])).values();
    assert.equal(JSON.parse(answer.body), 'still/here');
    ws.close();
  });

  test('sixteen sockets at most; a page that gets none calls over HTTP', async () => {
    const held = [];
    try {
      for (;;) {
        const r = await open();
        if (!r.ws) {
          assert.equal(r.status, 503);
          break;
        }
        held.push(r.ws);
        assert.ok(held.length <= 16);
      }
      const view = await openPage(host.url);
      try {
        const r = await invoke(view.page, 'plugin:path|join', { paths: ['over', 'http'] });
        assert.deepEqual(r, { ok: true, value: 'over/http' });
        const viaHttp = await view.page.evaluate(() => performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/ipc/plugin%3Apath%7Cjoin')).length);
        assert.equal(viaHttp, 1);
      } finally {
        await view.close();
      }
    } finally {
      for (const ws of held) ws.close();
    }
    assert.ok(held.length >= 15, 'a page of the earlier tests may still hold one');
  });

  test("the page's calls go over the socket, bytes and failures included", async () => {
    const view = await openPage(host.url);
    try {
      const file = join(host.appData, 'page.bin');
      const results = await view.page.evaluate(async (file) => {
        const ipc = window.__TESSARINE_IPC__;
        const out = [];
        await ipc.invoke('plugin:fs|write_file', new Uint8Array([1, 2, 3]), { headers: { path: encodeURIComponent(file), options: '{}' } });
        out.push(Array.from(await ipc.invoke('plugin:fs|read_file', { path: file })));
        out.push(await ipc.invoke('no_such_command').catch((e) => `rejected: ${e}`));
        out.push(performance.getEntriesByType('resource').filter((e) => e.name.includes('/ipc/')).length);
        return out;
      }, file);
      assert.deepEqual(results, [[1, 2, 3], 'rejected: Command no_such_command not found', 0]);
    } finally {
      await view.close();
    }
  });

  test('large bodies go over the socket; one that would pass its message limit goes over HTTP', async () => {
    const view = await openPage(host.url);
    try {
      const file = join(host.appData, 'large.bin');
      const MiB = 1024 * 1024;
      // Writes `size` bytes (first 7, last 9) and answers how many requests
      // went over HTTP meanwhile.
      const write = (size) =>
        view.page.evaluate(
          async ([file, size]) => {
            const before = performance.getEntriesByType('resource').filter((e) => e.name.includes('/ipc/')).length;
            const bytes = new Uint8Array(size);
            bytes[0] = 7;
            bytes[size - 1] = 9;
            await window.__TESSARINE_IPC__.invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(file), options: '{}' } });
            return performance.getEntriesByType('resource').filter((e) => e.name.includes('/ipc/')).length - before;
          },
          [file, size],
        );
      assert.equal(await write(2 * MiB), 0);
      const written = readFileSync(file);
      assert.deepEqual([written.length, written[0], written.at(-1)], [2 * MiB, 7, 9]);

      // Which way the page sends a call is all that counts here: the requests
      // are answered at the browser, so that no 64 MiB upload holds the suite.
      const overHttp = [];
      await view.page.route('**/ipc/**', (route) => {
        overHttp.push(route.request().url());
        return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
      });
      const cases = [
        ['under the limit alone, over it with its head', 64 * MiB - 8],
        ['over the limit', 64 * MiB + 1],
      ];
      for (const [label, size] of cases) {
        const before = overHttp.length;
        assert.equal(await write(size), 1, label);
        assert.equal(overHttp.length, before + 1, label);
      }
    } finally {
      await view.close();
    }
  });

  test('a client that leaves with calls running costs nothing, and the host stops cleanly with sockets open', async () => {
    const second = await startHost();
    const secondPort = new URL(second.origin).port;
    const secondKey = /const KEY = '([0-9a-f]+)'/.exec(await (await second.fetch('/')).text())[1];
    const connect = () =>
      new Promise((ok, fail) => {
        const ws = new WebSocket(`${second.origin.replace('http:', 'ws:')}/ipc-socket?key=${secondKey}`, { headers: { Cookie: second.cookie, Origin: second.origin } });
        ws.once('open', () => ok(ws));
        ws.once('error', fail);
      });
    const leaving = await connect();
    for (let i = 0; i < 50; i++) leaving.send(call(i + 1, 'plugin:path|join', { paths: ['x'] }));
    leaving.terminate();
    const staying = await connect();
    const [answer] = (await exchange(staying, [call(1, 'plugin:path|join', { paths: ['y'] })])).values();
    assert.equal(JSON.parse(answer.body), 'y');
    const result = await second.stop();
    assert.deepEqual(result, { code: 0, signal: null });
  });
});
