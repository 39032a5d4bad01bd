// The host's plugins through the page's own bridge: SQL on a real database
// file, the fs scope, the opener scope, and the refusals the page sees.
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { invoke, openPage, startHost, tempDir } from './harness.mjs';
import { sqliteJson } from './signed_in.mjs';

// Waits for a file a started program writes; the deadline only keeps a broken
// run from hanging.
async function waitForFile(file) {
  for (let i = 0; i < 400 && !existsSync(file); i++) await new Promise((ok) => setTimeout(ok, 25));
  return existsSync(file);
}

// Stands in for xdg-open: records its arguments, NUL-separated.
function recordingOpener(dir) {
  mkdirSync(dir, { recursive: true });
  const script = join(dir, 'xdg-open');
  const record = join(dir, 'argv');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\0' "$@" > '${record}.tmp' && mv '${record}.tmp' '${record}'\n`);
  chmodSync(script, 0o755);
  return { script, record };
}

const DB = 'sqlite:local.db';

describe('plugins through the bridge', () => {
  let host, view, opener, call;

  before(async () => {
    opener = recordingOpener(tempDir('opener'));
    host = await startHost({
      env: {
        PATH: `${dirname(opener.script)}:${process.env.PATH}`,
        // No Secret Service anywhere: the credential store must fail, not hang.
        DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/tessarine-no-bus',
        DISPLAY: '',
      },
    });
    view = await openPage(host.url);
    call = (command, args, options) => invoke(view.page, command, args, options);
  });
  after(async () => {
    await view?.close();
    await host?.stop();
  });

  test('sql: the store’s round trip on a real database file', async () => {
    assert.equal(existsSync(host.appData), false, 'start-up creates no data folder');
    assert.deepEqual(await call('plugin:sql|load', { db: DB }), { ok: true, value: DB });
    const file = join(host.appData, 'local.db');
    assert.ok(statSync(file).isFile());

    assert.deepEqual(await call('plugin:sql|select', { db: DB, query: 'PRAGMA journal_mode', values: [] }), {
      ok: true,
      value: [{ journal_mode: 'wal' }],
    });

    const create = [
      `CREATE TABLE IF NOT EXISTS projects (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                project_name TEXT NOT NULL,
                file_path TEXT NOT NULL,
                schema_id INTEGER,
                created_at DATETIME DEFAULT CURRENT_TIMESTAMP
            );`,
      `CREATE TABLE IF NOT EXISTS extraction_history (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                project_id INTEGER NOT NULL,
                filename TEXT NOT NULL,
                status TEXT NOT NULL,
                FOREIGN KEY(project_id) REFERENCES projects(id)
            );`,
    ];
    for (const query of create) {
      assert.deepEqual(await call('plugin:sql|execute', { db: DB, query, values: [] }), { ok: true, value: [0, 0] });
    }
    const insert = 'INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)';
    assert.deepEqual(await call('plugin:sql|execute', { db: DB, query: insert, values: ['North', 'HalveneApp/North.xlsx', null] }), {
      ok: true,
      value: [1, 1],
    });
    assert.deepEqual(
      await call('plugin:sql|execute', {
        db: DB,
        query: 'INSERT INTO extraction_history (project_id, filename, status) VALUES (?, ?, ?)',
        values: [42, 'a.pdf', 'Completed'],
      }),
      { ok: false, error: 'FOREIGN KEY constraint failed' },
    );
    const rows = await call('plugin:sql|select', { db: DB, query: 'SELECT * FROM projects ORDER BY created_at DESC', values: [] });
    assert.equal(rows.ok, true);
    assert.equal(rows.value.length, 1);
    const { created_at, ...rest } = rows.value[0];
    assert.deepEqual(rest, { id: 1, project_name: 'North', file_path: 'HalveneApp/North.xlsx', schema_id: null });
    assert.match(created_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.deepEqual(await call('plugin:sql|select', { db: DB, query: 'SELECT count(*) AS n FROM extraction_history', values: [] }), {
      ok: true,
      value: [{ n: 0 }],
    });

    // Bytes 18 and 19 of the file's header are 2 for a database in WAL mode.
    const header = readFileSync(file).subarray(0, 20);
    assert.equal(header.subarray(0, 15).toString(), 'SQLite format 3');
    assert.deepEqual([header[18], header[19]], [2, 2]);
  });

  test('sql: bad connection strings and unloaded databases are refused', async () => {
    assert.deepEqual(await call('plugin:sql|load', { db: 'sqlite:../escape.db' }), {
      ok: false,
      error: 'invalid connection string sqlite:../escape.db: the file name must stay inside the data folder',
    });
    assert.deepEqual(await call('plugin:sql|load', { db: `sqlite:${host.home}/x.db` }), {
      ok: false,
      error: `invalid connection string sqlite:${host.home}/x.db: the file name must be relative to the data folder`,
    });
    assert.deepEqual(await call('plugin:sql|select', { db: 'sqlite:other.db', query: 'SELECT 1', values: [] }), {
      ok: false,
      error: 'database sqlite:other.db is not loaded',
    });
    assert.equal(existsSync(join(host.dataHome, 'escape.db')), false);
  });

  test('refusals the permissions and the plugins give', async () => {
    const cases = [
      ['plugin:opener|open_path', { path: '/etc/passwd' }, 'Command plugin:opener|open_path not allowed by ACL'],
      ['plugin:window|close', {}, 'Command plugin:window|close not allowed by ACL'],
      ['plugin:window|set_title', { value: 'x' }, 'Command plugin:window|set_title not allowed by ACL'],
      ['plugin:fs|scope-app-index', {}, 'Command scope-app-index not found'],
      ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, 'Not allowed to open url file:///etc/passwd'],
      ['plugin:opener|open_url', { url: 'file:///etc/passwd', with: 'firefox' }, 'Not allowed to open url file:///etc/passwd with firefox'],
      ['plugin:opener|open_url', { url: 'javascript:alert(1)' }, 'Not allowed to open url javascript:alert(1)'],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await call(command, args), { ok: false, error }, command);
    }
    assert.equal(existsSync(opener.record), false, 'no refused URL reached the opener');
  });

  test('opener: an https URL reaches the opener as one argument', async () => {
    const url = 'https://example.com/download?x=1&y=a b;$(id)';
    assert.deepEqual(await call('plugin:opener|open_url', { url }), { ok: true, value: null });
    assert.ok(await waitForFile(opener.record), 'the opener ran');
    assert.deepEqual(readFileSync(opener.record, 'utf8').split('\0').slice(0, -1), [url]);
  });

  test('fs: a unit folder’s life inside the data folder', async () => {
    const appData = await call('plugin:path|resolve_directory', { directory: 14 });
    assert.deepEqual(appData, { ok: true, value: host.appData });
    const unitFolder = (await call('plugin:path|join', { paths: [appData.value, 'projects', '7'] })).value;
    assert.equal(unitFolder, join(host.appData, 'projects', '7'));
    assert.deepEqual(await call('plugin:fs|mkdir', { path: unitFolder, options: { recursive: true } }), { ok: true, value: null });

    const pdf = (await call('plugin:path|join', { paths: [unitFolder, '1765950000000_Invoice März #1.pdf'] })).value;
    // Every byte value, written as the page writes a staged file and read back.
    const back = await view.page.evaluate(async (path) => {
      const ipc = window.__TESSARINE_IPC__;
      const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
      await ipc.invoke('plugin:fs|write_file', bytes, {
        headers: { path: encodeURIComponent(path), options: JSON.stringify({}) },
      });
      const read = await ipc.invoke('plugin:fs|read_file', { path });
      const text = await ipc.invoke('plugin:fs|read_text_file', { path });
      return { read: Array.from(read), text: Array.from(text), isBytes: read instanceof Uint8Array };
    }, pdf);
    const all = Array.from({ length: 256 }, (_, i) => i);
    assert.equal(back.isBytes, true);
    assert.deepEqual(back.read, all);
    assert.deepEqual(back.text, all);
    assert.deepEqual([...readFileSync(pdf)], all);

    // A second write replaces the file whole and leaves nothing beside it.
    await view.page.evaluate(async (path) => {
      await window.__TESSARINE_IPC__.invoke('plugin:fs|write_file', new TextEncoder().encode('[{"a":1}]'), {
        headers: { path: encodeURIComponent(path), options: '{}' },
      });
    }, pdf + '.json');
    await view.page.evaluate(async (path) => {
      await window.__TESSARINE_IPC__.invoke('plugin:fs|write_file', new TextEncoder().encode('[]'), {
        headers: { path: encodeURIComponent(path), options: '{}' },
      });
    }, pdf + '.json');
    assert.equal(readFileSync(pdf + '.json', 'utf8'), '[]');
    assert.deepEqual(readdirSync(unitFolder).sort(), ['1765950000000_Invoice März #1.pdf', '1765950000000_Invoice März #1.pdf.json']);

    assert.deepEqual(await call('plugin:fs|exists', { path: unitFolder }), { ok: true, value: true });
    assert.deepEqual(await call('plugin:fs|remove', { path: unitFolder, options: { recursive: true } }), { ok: true, value: null });
    assert.deepEqual(await call('plugin:fs|exists', { path: unitFolder }), { ok: true, value: false });
  });

  test('fs: paths outside the data folder are forbidden', async () => {
    const desktop = join(host.home, 'Desktop', 'made');
    const escape = join(host.appData, '..', 'escaped');
    const cases = [
      ['plugin:fs|mkdir', { path: desktop, options: { recursive: true } }, desktop],
      ['plugin:fs|mkdir', { path: escape, options: { recursive: true } }, escape],
      ['plugin:fs|read_text_file', { path: '/etc/passwd' }, '/etc/passwd'],
      ['plugin:fs|exists', { path: host.home }, host.home],
      ['plugin:fs|remove', { path: host.dataHome, options: { recursive: true } }, host.dataHome],
    ];
    for (const [command, args, path] of cases) {
      assert.deepEqual(await call(command, args), { ok: false, error: `forbidden path: ${path}` }, `${command} ${path}`);
    }
    // The same through write_file's header, with ".." spelled in escapes.
    const encoded = `${encodeURIComponent(host.appData)}/%2e%2e/pwned.txt`;
    const refused = await view.page.evaluate(async (path) => {
      try {
        await window.__TESSARINE_IPC__.invoke('plugin:fs|write_file', new Uint8Array([1]), { headers: { path, options: '{}' } });
        return 'written';
      } catch (e) {
        return e;
      }
    }, encoded);
    assert.equal(refused, `forbidden path: ${host.appData}/../pwned.txt`);
    assert.equal(existsSync(join(host.home, 'Desktop')), false);
    assert.equal(existsSync(join(host.dataHome, 'escaped')), false);
    assert.equal(existsSync(join(host.dataHome, 'pwned.txt')), false);
  });

  test('fs: names with %, +, blanks and non-ASCII are stored under their own names', async () => {
    const folder = join(host.appData, 'projects', 'names');
    assert.deepEqual(await call('plugin:fs|mkdir', { path: folder, options: { recursive: true } }), { ok: true, value: null });
    const names = [
      '50% off.pdf',
      'a%41b.pdf',
      'a%25b.pdf',
      '100%%.pdf',
      '%u0041.pdf',
      '%zz.pdf',
      'a+b.pdf',
      'two  blanks .pdf',
      ' leading blank.pdf',
      'Grüße März 請求書.pdf',
      'receipt 🧾.pdf',
    ];
    for (const name of names) {
      const path = join(folder, name);
      // As the interface writes a stored PDF: the path URI-encoded once.
      const written = await view.page.evaluate(async (path) => {
        try {
          await window.__TESSARINE_IPC__.invoke('plugin:fs|write_file', new TextEncoder().encode(path), {
            headers: { path: encodeURIComponent(path), options: JSON.stringify({}) },
          });
          return 'written';
        } catch (e) {
          return e;
        }
      }, path);
      assert.equal(written, 'written', name);
      assert.equal(readFileSync(path, 'utf8'), path, name);
      const back = await call('plugin:fs|read_text_file', { path });
      assert.deepEqual(back.value?.bytes && Buffer.from(back.value.bytes).toString(), path, name);
    }
    assert.deepEqual(readdirSync(folder).sort(), [...names].sort());
  });

  test('sql: statements that reach other files or the host itself are refused', async () => {
    const outside = tempDir('sql-outside');
    assert.deepEqual(await call('plugin:sql|load', { db: DB }), { ok: true, value: DB });
    const cases = [
      ['execute', `ATTACH DATABASE '${outside}/made.db' AS other`, [], 'not authorized'],
      ['select', `ATTACH 'file:${outside}/made.db?mode=rwc' AS other`, [], 'not authorized'],
      ['execute', `VACUUM INTO '${outside}/copy.db'`, [], 'authorization denied'],
      ['execute', 'PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 0', [], 'table sqlite_master may not be modified'],
      ['select', "SELECT fts3_tokenizer('evil', X'4141414141414141') AS p", [], 'not authorized to use function: fts3_tokenizer'],
      ['execute', 'CREATE VIRTUAL TABLE v USING fts3(tokenize=evil)', [], 'unknown tokenizer: evil'],
      ['select', "SELECT fts3_tokenizer('simple') AS p", [], 'not authorized to use function: fts3_tokenizer'],
      ['select', 'SELECT zeroblob(300000000) AS b', [], 'string or blob too big'],
    ];
    for (const [command, query, values, error] of cases) {
      assert.deepEqual(await call(`plugin:sql|${command}`, { db: DB, query, values }), { ok: false, error }, query);
    }
    // Nesting that no other command takes either, built in the page.
    const deep = await view.page.evaluate(async ([db, depth]) => {
      let value = [];
      for (let i = 1; i < depth; i++) value = [value];
      try {
        return await window.__TESSARINE_IPC__.invoke('plugin:sql|select', { db, query: 'SELECT ? AS v', values: [value] });
      } catch (e) {
        return { error: e };
      }
    }, [DB, 20000]);
    assert.deepEqual(deep, {
      error: 'invalid args for command plugin:sql|select: The JSON document was too deep (too many nested objects and arrays)',
    });
    assert.deepEqual(readdirSync(outside), []);
    assert.deepEqual(await call('plugin:sql|select', { db: DB, query: 'SELECT count(*) AS n FROM projects', values: [] }), {
      ok: true,
      value: [{ n: 1 }],
    });
    assert.equal(host.child.exitCode, null, 'the host is still running');
  });

  test('credentials: without a Secret Service the store fails with a text', async () => {
    for (const [command, args] of [
      ['plugin:credentials|load', undefined],
      ['plugin:credentials|save', { token: 'hv_live_secret' }],
      ['plugin:credentials|clear', undefined],
    ]) {
      const r = await call(command, args);
      assert.equal(r.ok, false, command);
      assert.match(r.error, /^credential store unavailable: /, command);
      assert.ok(!r.error.includes('hv_live_secret'));
    }
    assert.ok(!host.stderr.join('').includes('hv_live_secret'), 'the token is never logged');
  });
});

describe('ending the host', () => {
  // Whoever copies local.db alone after the program has ended (a backup, a
  // support request) gets the data: a clean end folds the log into the file.
  for (const { label, runaway } of [
    { label: 'an idle host', runaway: false },
    { label: 'a host running a query that never ends', runaway: true },
  ]) {
    test(`after SIGTERM, local.db alone holds the data: ${label}`, async () => {
      const host = await startHost();
      const view = await openPage(host.url);
      try {
        assert.deepEqual(await invoke(view.page, 'plugin:sql|load', { db: DB }), { ok: true, value: DB });
        assert.ok((await invoke(view.page, 'plugin:sql|execute', { db: DB, query: 'CREATE TABLE t (a TEXT)', values: [] })).ok);
        for (let i = 0; i < 40; i++) {
          const made = await invoke(view.page, 'plugin:sql|execute', { db: DB, query: 'INSERT INTO t VALUES (?)', values: [`row ${i}`] });
          assert.ok(made.ok, made.error);
        }
        const running = runaway
          ? invoke(view.page, 'plugin:sql|select', {
              db: DB,
              query: 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c',
              values: [],
            })
          : Promise.resolve();
        host.child.kill('SIGTERM');
        assert.deepEqual(await host.exited, { code: 0, signal: null });
        await running.catch(() => {});
        const copy = join(tempDir('copy'), 'local.db');
        copyFileSync(join(host.appData, 'local.db'), copy);
        assert.deepEqual(sqliteJson(copy, 'SELECT count(*) AS n FROM t'), [{ n: 40 }]);
        assert.equal(existsSync(join(host.appData, 'local.db-wal')), false);
      } finally {
        await view.close();
        await host.stop();
      }
    });
  }

  test('a query that never ends does not keep the host alive after SIGTERM', async () => {
    const host = await startHost();
    const view = await openPage(host.url);
    try {
      assert.deepEqual(await invoke(view.page, 'plugin:sql|load', { db: DB }), { ok: true, value: DB });
      // Counts without end: only an interruption stops it.
      const running = invoke(view.page, 'plugin:sql|select', {
        db: DB,
        query: 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c',
        values: [],
      });
      await new Promise((ok) => setTimeout(ok, 500));
      const started = Date.now();
      host.child.kill('SIGTERM');
      const ended = await Promise.race([host.exited, new Promise((ok) => setTimeout(() => ok('still running'), 15000))]);
      if (ended === 'still running') host.child.kill('SIGKILL');
      assert.deepEqual(ended, { code: 0, signal: null });
      assert.ok(Date.now() - started < 15000);
      await running.catch(() => {});
    } finally {
      await view.close();
      await host.stop();
    }
  });
});
