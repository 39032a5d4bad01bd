/// <reference types="node" />
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// The store against a real SQLite file. Each command runs in one long-lived
// Debian python3 (its sqlite3 module is SQLite 3.40, the library the host
// links) on a connection of its own, with the SQL layer's settings: foreign
// keys on, WAL on a new file.
const SQLITE_SERVER = `
import json, sqlite3, sys
for line in sys.stdin:
    req = json.loads(line)
    con = sqlite3.connect(req["file"], isolation_level=None)
    con.row_factory = sqlite3.Row
    con.execute("PRAGMA foreign_keys = ON")
    con.execute("PRAGMA journal_mode = WAL")
    try:
        if req["kind"] == "select":
            cur = con.execute(req["query"], req["values"])
            out = {"ok": [dict(r) for r in cur.fetchall()]}
        else:
            # Several statements run in order, each taking its values, and a
            # transaction the failing call left open is rolled back.
            values, changes, cur = req["values"], con.total_changes, None
            try:
                for statement in req["query"].split(";\\n"):
                    count = statement.count("?")
                    cur = con.execute(statement, values[:count])
                    values = values[count:]
            except sqlite3.Error:
                if con.in_transaction:
                    con.execute("ROLLBACK")
                raise
            out = {"ok": [con.total_changes - changes, cur.lastrowid or 0]}
    except sqlite3.Error as e:
        out = {"error": str(e)}
    con.close()
    print(json.dumps(out), flush=True)
`;

const sqlite = vi.hoisted(() => ({
  folder: '',
  send: (_kind: string, _file: string, _query: string, _values: unknown[]): Promise<{ ok?: unknown; error?: string }> =>
    Promise.reject('not started'),
}));

vi.mock('../host/bridge', () => {
  const run = async (kind: string, db: string, query: string, values: unknown[]) => {
    const answer = await sqlite.send(kind, join(sqlite.folder, db.replace(/^sqlite:/, '')), query, values);
    if ('error' in answer) throw answer.error;
    return answer.ok;
  };
  return {
    sqlLoad: (db: string) => Promise.resolve(db),
    sqlExecute: (db: string, query: string, values: unknown[]) => run('execute', db, query, values),
    sqlSelect: (db: string, query: string, values: unknown[]) => run('select', db, query, values),
  };
});

let server: ChildProcessWithoutNullStreams;

beforeAll(() => {
  server = spawn('/usr/bin/python3', ['-c', SQLITE_SERVER]);
  const waiting: Array<(answer: { ok?: unknown; error?: string }) => void> = [];
  createInterface({ input: server.stdout }).on('line', (line) => waiting.shift()!(JSON.parse(line)));
  sqlite.send = (kind, file, query, values) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      server.stdin.write(JSON.stringify({ kind, file, query, values }) + '\n');
    });
});

afterAll(() => {
  server.stdin.end();
});

import { LocalDatabase } from './localDatabase';

// Straight to the file, past the store.
const direct = (kind: 'select' | 'execute', query: string, values: unknown[] = []) =>
  sqlite.send(kind, join(sqlite.folder, 'local.db'), query, values);
const sql = async (query: string) => (await direct('select', query)).ok as Array<Record<string, unknown>>;

// Writes a file as an older build or another tool would have, foreign keys off.
function python(script: string) {
  spawnSync('/usr/bin/python3', ['-c', `import sqlite3, sys\nc = sqlite3.connect(sys.argv[1], isolation_level=None)\n${script}`, join(sqlite.folder, 'local.db')]);
}

beforeEach(() => {
  sqlite.folder = mkdtempSync(join(tmpdir(), 'tessarine-store-'));
});

afterEach(() => {
  rmSync(sqlite.folder, { recursive: true, force: true });
  vi.restoreAllMocks();
});

describe('local.db', () => {
  it('comes into being with three tables and exactly the default logic', async () => {
    const logics = await LocalDatabase().getSchemas();
    expect(await sql("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")).toEqual([
      { name: 'extraction_history' },
      { name: 'projects' },
      { name: 'schemas' },
    ]);
    expect(await sql('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }]);
    expect(logics).toHaveLength(1);
    expect(logics[0]).toMatchObject({ id: 1, name: 'Default Invoice Logic' });
    expect(logics[0].json_rules.split('\n')).toHaveLength(31);
    expect(logics[0].created_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });

  it('seeds the default logic again, under a new id, after every logic was deleted', async () => {
    const store = LocalDatabase();
    await store.deleteSchema(1);
    const logics = await store.getSchemas();
    expect(logics.map((l) => [l.id, l.name])).toEqual([[2, 'Default Invoice Logic']]);
  });

  it('stores NULL for a unit without a logic, and the id for one with', async () => {
    const store = LocalDatabase();
    await store.createProject('Plain', 'HalveneApp/Plain.xlsx');
    await store.createProject('With logic', 'HalveneApp/With logic.xlsx', 1);
    const byName = Object.fromEntries((await store.getProjects()).map((p) => [p.project_name, p.schema_id]));
    expect(byName).toEqual({ Plain: null, 'With logic': 1 });
  });

  it.each([
    ['inserts and answers the new id', undefined, 2, ['Default Invoice Logic', 'Fresh']],
    ['updates in place and answers the id', 1, 1, ['Fresh']],
    ['inserts a logic whose row vanished meanwhile, under a new id', 99, 2, ['Default Invoice Logic', 'Fresh']],
  ])('saveSchema %s', async (_case, id, answered, names) => {
    const store = LocalDatabase();
    await store.getSchemas();
    await expect(store.saveSchema('Fresh', '{"type":"array"}', id)).resolves.toBe(answered);
    expect((await sql('SELECT name FROM schemas ORDER BY id')).map((r) => r.name)).toEqual(names);
  });

  it('keeps quotes and SQL in values as plain text', async () => {
    const store = LocalDatabase();
    const name = "Robert'); DROP TABLE projects;--";
    await store.createProject(name, 'x.xlsx');
    expect((await store.getProjects()).map((p) => p.project_name)).toEqual([name]);
  });

  it('deletes a unit with its history, which a plain delete could not', async () => {
    const store = LocalDatabase();
    await store.createProject('Q3', 'q3.xlsx');
    await store.addHistoryEntry(1, 'a.pdf', 'Completed', 1000, '/p/a.pdf', '/p/a.pdf.json');
    expect((await direct('execute', 'DELETE FROM projects WHERE id = ?', [1])).error).toMatch(/FOREIGN KEY/);
    await store.deleteProjectDeep(1);
    expect(await store.getProjects()).toEqual([]);
    expect(await store.getHistory()).toEqual([]);
  });

  it('deletes a unit and its history together or not at all', async () => {
    const store = LocalDatabase();
    await store.createProject('Q3', 'q3.xlsx');
    await store.addHistoryEntry(1, 'a.pdf', 'Completed', 1000, '/p/a.pdf', '/p/a.pdf.json');
    // The unit's row refuses to go after its history has gone.
    python(`c.execute("CREATE TRIGGER held BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'held'); END")`);
    await expect(store.deleteProjectDeep(1)).rejects.toMatch(/held/);
    expect((await store.getProjects()).map((p) => p.project_name)).toEqual(['Q3']);
    expect((await store.getHistory()).map((h) => h.filename)).toEqual(['a.pdf']);
  });

  it('refuses a history row for a unit that does not exist', async () => {
    await expect(LocalDatabase().addHistoryEntry(404, 'a.pdf', 'Completed', 1, 'a', 'b')).rejects.toMatch(/FOREIGN KEY/);
  });

  it('lists history of every unit with its unit name, null once the unit is gone', async () => {
    const store = LocalDatabase();
    await store.createProject('Q3', 'q3.xlsx');
    await store.addHistoryEntry(1, 'a.pdf', 'Completed', 250, '/p/a.pdf', '/p/a.pdf.json');
    // A history row whose unit vanished while foreign keys were off.
    python(`c.execute("INSERT INTO extraction_history (project_id, filename, status) VALUES (77, 'b.pdf', 'Completed')")`);
    const rows = await store.getHistory();
    expect(rows.map((r) => [r.filename, r.project_name, r.units_consumed]).sort()).toEqual([
      ['a.pdf', 'Q3', 250],
      ['b.pdf', null, 0],
    ]);
    await store.clearHistory();
    expect(await store.getHistory()).toEqual([]);
  });

  it('upgrades an older database in place, keeping its rows', async () => {
    python(`c.execute("CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, project_name TEXT NOT NULL, file_path TEXT NOT NULL, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)")
c.execute("CREATE TABLE schemas (id INTEGER PRIMARY KEY AUTOINCREMENT, json_rules TEXT NOT NULL, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)")
c.execute("INSERT INTO projects (project_name, file_path) VALUES ('Old', 'old.xlsx')")
c.execute("INSERT INTO schemas (json_rules) VALUES ('{}')")`);
    const store = LocalDatabase();
    expect((await store.getProjects()).map((p) => [p.project_name, p.schema_id])).toEqual([['Old', null]]);
    expect((await store.getSchemas()).map((l) => [l.name, l.json_rules])).toEqual([['Default Logic', '{}']]);
  });
});
