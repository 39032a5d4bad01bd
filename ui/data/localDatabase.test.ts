/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A fake bridge that records every SQL command the store sends and answers
// the way the host's SQL layer does: load -> the connection string,
// execute -> [rowsAffected, lastInsertId], select -> rows as objects.
// Failures are bare strings, as the host's are.
interface Sent {
  command: 'load' | 'execute' | 'select';
  db: string;
  query?: string;
  values?: unknown[];
}

const fake = vi.hoisted(() => ({
  sent: [] as Sent[],
  loadAnswer: 'sqlite:local.db',
  logicExists: false,
  lastInsertId: 41,
  failWhen: (_query: string): string | null => null,
  alterFailure: 'duplicate column name' as string | null,
}));

vi.mock('../host/bridge', () => {
  const fail = (query: string) => {
    const error = fake.failWhen(query) ?? (query.startsWith('ALTER') ? fake.alterFailure : null);
    return error === null ? null : Promise.reject(error);
  };
  return {
    sqlLoad: (db: string) => {
      fake.sent.push({ command: 'load', db });
      const error = fake.failWhen('load');
      return error === null ? Promise.resolve(fake.loadAnswer) : Promise.reject(error);
    },
    sqlExecute: (db: string, query: string, values: unknown[]) => {
      fake.sent.push({ command: 'execute', db, query, values });
      return fail(query) ?? Promise.resolve([1, fake.lastInsertId]);
    },
    sqlSelect: (db: string, query: string, values: unknown[]) => {
      fake.sent.push({ command: 'select', db, query, values });
      const rows = query === 'SELECT id FROM schemas LIMIT 1' && fake.logicExists ? [{ id: 3 }] : [];
      return fail(query) ?? Promise.resolve(query.includes('FROM projects ORDER') ? [{ id: 9, project_name: 'Q3' }] : rows);
    },
  };
});

import { LocalDatabase, type LocalDatabaseOperations } from './localDatabase';

// Written out by hand, whitespace and all: these are the texts older
// databases were made with.
const CREATE_PROJECTS =
  '\n            CREATE TABLE IF NOT EXISTS projects (\n' +
  '                id INTEGER PRIMARY KEY AUTOINCREMENT,\n' +
  '                project_name TEXT NOT NULL,\n' +
  '                file_path TEXT NOT NULL,\n' +
  '                schema_id INTEGER,\n' +
  '                created_at DATETIME DEFAULT CURRENT_TIMESTAMP\n' +
  '            );\n        ';
const CREATE_SCHEMAS =
  '\n            CREATE TABLE IF NOT EXISTS schemas (\n' +
  '                id INTEGER PRIMARY KEY AUTOINCREMENT,\n' +
  "                name TEXT NOT NULL DEFAULT 'Default Logic',\n" +
  '                json_rules TEXT NOT NULL,\n' +
  '                created_at DATETIME DEFAULT CURRENT_TIMESTAMP\n' +
  '            );\n        ';
const CREATE_HISTORY =
  '\n            CREATE TABLE IF NOT EXISTS extraction_history (\n' +
  '                id INTEGER PRIMARY KEY AUTOINCREMENT,\n' +
  '                project_id INTEGER NOT NULL,\n' +
  '                filename TEXT NOT NULL,\n' +
  '                status TEXT NOT NULL,\n' +
  '                units_consumed INTEGER DEFAULT 0,\n' +
  '                file_save_path TEXT,\n' +
  '                result_save_path TEXT,\n' +
  '                created_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n' +
  '                FOREIGN KEY(project_id) REFERENCES projects(id)\n' +
  '            );\n        ';
const ALTER_PROJECTS = 'ALTER TABLE projects ADD COLUMN schema_id INTEGER';
const ALTER_SCHEMAS = "ALTER TABLE schemas ADD COLUMN name TEXT NOT NULL DEFAULT 'Default Logic'";
const SEED_CHECK = 'SELECT id FROM schemas LIMIT 1';
const INSERT_LOGIC = 'INSERT INTO schemas (name, json_rules) VALUES (?, ?)';
const SELECT_HISTORY =
  '\n            SELECT h.*, p.project_name \n' +
  '            FROM extraction_history h \n' +
  '            LEFT JOIN projects p ON h.project_id = p.id \n' +
  '            ORDER BY h.created_at DESC\n        ';

// Written out by hand, apart from the code, as the seeded text must read.
const DEFAULT_INVOICE_TEXT = readFileSync(
  join(import.meta.dirname, '../../tests/fixtures/default-invoice-logic.json'),
  'utf8',
);

const OPENING_WITHOUT_SEED: Array<[string, unknown[]]> = [
  [CREATE_PROJECTS, []],
  [CREATE_SCHEMAS, []],
  [CREATE_HISTORY, []],
  [ALTER_PROJECTS, []],
  [ALTER_SCHEMAS, []],
  [SEED_CHECK, []],
];
const SEED: [string, unknown[]] = [INSERT_LOGIC, ['Default Invoice Logic', DEFAULT_INVOICE_TEXT]];

// The statements after the load, as [query, values] pairs.
const statements = () => fake.sent.filter((s) => s.command !== 'load').map((s) => [s.query, s.values]);

beforeEach(() => {
  fake.sent = [];
  fake.loadAnswer = 'sqlite:local.db';
  fake.logicExists = true;
  fake.lastInsertId = 41;
  fake.failWhen = () => null;
  fake.alterFailure = 'duplicate column name';
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('opening sequence', () => {
  it('loads local.db and sends the table creations, upgrades and seed check in order', async () => {
    fake.logicExists = true;
    await LocalDatabase().getProjects();
    expect(fake.sent[0]).toEqual({ command: 'load', db: 'sqlite:local.db' });
    expect(statements()).toEqual([...OPENING_WITHOUT_SEED, [expect.any(String), []]]);
  });

  it('seeds the default logic as its 31-line text only when no logic exists', async () => {
    fake.logicExists = false;
    await LocalDatabase().getProjects();
    expect(statements().slice(0, 7)).toEqual([...OPENING_WITHOUT_SEED, SEED]);
    expect(DEFAULT_INVOICE_TEXT.split('\n')).toHaveLength(31);

    fake.sent = [];
    fake.logicExists = true;
    await LocalDatabase().getProjects();
    expect(statements().map(([query]) => query)).not.toContain(INSERT_LOGIC);
  });

  it('uses the connection string the load answers for every statement', async () => {
    fake.loadAnswer = 'sqlite:elsewhere.db';
    await LocalDatabase().getSchemas();
    expect(fake.sent.slice(1).every((s) => s.db === 'sqlite:elsewhere.db')).toBe(true);
  });

  it.each([
    ['both upgrades fail', 'duplicate column name'],
    ['both upgrades succeed', null],
  ])('goes on when %s, silently', async (_case, alterFailure) => {
    fake.alterFailure = alterFailure;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(LocalDatabase().getProjects()).resolves.toEqual([{ id: 9, project_name: 'Q3' }]);
    expect(error).not.toHaveBeenCalled();
  });

  it.each([
    ['the seed check', SEED_CHECK, true],
    ['the seed insert', INSERT_LOGIC, false],
  ])('logs a failure of %s and goes on', async (_case, failing, logicExists) => {
    fake.logicExists = logicExists;
    fake.failWhen = (query) => (query === failing ? 'database is locked' : null);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(LocalDatabase().getProjects()).resolves.toHaveLength(1);
    expect(error).toHaveBeenCalledWith('Failed to seed default schema:', 'database is locked');
  });

  it.each([['load'], [CREATE_PROJECTS], [CREATE_SCHEMAS], [CREATE_HISTORY]])(
    'fails the operation with the SQL layer text when %j fails, writing nothing',
    async (failing) => {
      fake.failWhen = (query) => (query === failing ? 'unable to open database file' : null);
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      await expect(LocalDatabase().getSchemas()).rejects.toBe('unable to open database file');
      expect(error).not.toHaveBeenCalled();
      expect(statements().map(([query]) => query)).not.toContain('SELECT * FROM schemas ORDER BY created_at DESC');
    },
  );

  it('runs the whole sequence again for every operation: nothing is kept', async () => {
    const store = LocalDatabase();
    await store.getProjects();
    await store.getProjects();
    expect(fake.sent.filter((s) => s.command === 'load')).toHaveLength(2);
    expect(statements().filter(([query]) => query === CREATE_PROJECTS)).toHaveLength(2);
  });
});

type Call = (store: LocalDatabaseOperations) => Promise<unknown>;

describe('operations', () => {
  it.each<[string, Call, Array<[string, unknown[]]>, unknown]>([
    [
      'createProject with a logic',
      (s) => s.createProject('Q3 Invoices', 'HalveneApp/Q3 Invoices.xlsx', 4),
      [['INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)', ['Q3 Invoices', 'HalveneApp/Q3 Invoices.xlsx', 4]]],
      undefined,
    ],
    [
      'createProject without a logic',
      (s) => s.createProject('Q3', 'HalveneApp/Q3.xlsx'),
      [['INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)', ['Q3', 'HalveneApp/Q3.xlsx', null]]],
      undefined,
    ],
    [
      'getProjects',
      (s) => s.getProjects(),
      [['SELECT * FROM projects ORDER BY created_at DESC', []]],
      [{ id: 9, project_name: 'Q3' }],
    ],
    [
      'deleteProjectDeep',
      (s) => s.deleteProjectDeep(12),
      [['BEGIN IMMEDIATE;\nDELETE FROM extraction_history WHERE project_id = ?;\nDELETE FROM projects WHERE id = ?;\nCOMMIT', [12, 12]]],
      undefined,
    ],
    ['getSchemas', (s) => s.getSchemas(), [['SELECT * FROM schemas ORDER BY created_at DESC', []]], []],
    ['saveSchema without id', (s) => s.saveSchema('Logic A', '{"a":1}'), [[INSERT_LOGIC, ['Logic A', '{"a":1}']]], 41],
    ['saveSchema with null id', (s) => s.saveSchema('Logic A', '{}', null), [[INSERT_LOGIC, ['Logic A', '{}']]], 41],
    ['saveSchema with id 0', (s) => s.saveSchema('Logic A', '{}', 0), [[INSERT_LOGIC, ['Logic A', '{}']]], 41],
    [
      'saveSchema with an id',
      (s) => s.saveSchema('Logic B', '{"b":2}', 7),
      [['UPDATE schemas SET name = ?, json_rules = ? WHERE id = ?', ['Logic B', '{"b":2}', 7]]],
      7,
    ],
    ['deleteSchema', (s) => s.deleteSchema(5), [['DELETE FROM schemas WHERE id = ?', [5]]], undefined],
    ['getHistory', (s) => s.getHistory(), [[SELECT_HISTORY, []]], []],
    ['clearHistory', (s) => s.clearHistory(), [['DELETE FROM extraction_history', []]], undefined],
    [
      'addHistoryEntry',
      (s) => s.addHistoryEntry(3, "O'Neil & Sons.pdf", 'Completed', 1000, '/d/projects/3/1_a.pdf', '/d/projects/3/1_a.pdf.json'),
      [
        [
          'INSERT INTO extraction_history (project_id, filename, status, units_consumed, file_save_path, result_save_path) VALUES (?, ?, ?, ?, ?, ?)',
          [3, "O'Neil & Sons.pdf", 'Completed', 1000, '/d/projects/3/1_a.pdf', '/d/projects/3/1_a.pdf.json'],
        ],
      ],
      undefined,
    ],
  ])('%s', async (_name, call, expected, result) => {
    await expect(call(LocalDatabase())).resolves.toEqual(result);
    expect(statements().slice(OPENING_WITHOUT_SEED.length)).toEqual(expected);
  });

  it('createProject logs its failure and fails with the same error', async () => {
    fake.failWhen = (query) => (query.startsWith('INSERT INTO projects') ? 'NOT NULL constraint failed' : null);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(LocalDatabase().createProject('Q3', 'x.xlsx')).rejects.toBe('NOT NULL constraint failed');
    expect(error).toHaveBeenCalledWith('Failed to create project', 'NOT NULL constraint failed');
  });

  it.each<[string, Call, string]>([
    ['deleteProjectDeep', (s) => s.deleteProjectDeep(1), 'BEGIN IMMEDIATE'],
    ['saveSchema', (s) => s.saveSchema('n', '{}'), INSERT_LOGIC],
    ['addHistoryEntry', (s) => s.addHistoryEntry(1, 'a.pdf', 'Completed', 1, 'a', 'b'), 'INSERT INTO extraction_history'],
  ])('%s fails with the SQL layer text and writes nothing', async (_name, call, failing) => {
    fake.failWhen = (query) => (query.startsWith(failing) ? 'FOREIGN KEY constraint failed' : null);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(call(LocalDatabase())).rejects.toBe('FOREIGN KEY constraint failed');
    expect(error).not.toHaveBeenCalled();
  });
});
