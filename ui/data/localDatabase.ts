// The interface's only access to local.db: units (`projects`), extraction
// logics (`schemas`) and one history row per ingested PDF
// (`extraction_history`).
//
// Nothing is kept between operations: every operation runs the opening
// sequence first (load, create missing tables, two column upgrades, seed the
// default logic when none exists), then its own statements. Every value is
// bound as a positional parameter; no value is ever spliced into a statement.
import { sqlExecute, sqlLoad, sqlSelect, type SqlValue } from '../host/bridge';

export interface ProjectRow {
  id: number;
  project_name: string;
  file_path: string;
  schema_id: number | null;
  created_at: string;
}

export interface LogicRow {
  id: number;
  name: string;
  json_rules: string;
  created_at: string;
}

export interface HistoryRow {
  id: number;
  project_id: number;
  filename: string;
  status: string;
  units_consumed: number;
  file_save_path: string | null;
  result_save_path: string | null;
  created_at: string;
  // Added by the join with `projects`; null once the unit is gone.
  project_name: string | null;
}

export interface LocalDatabaseOperations {
  createProject(projectName: string, filePath: string, schemaId?: number | null): Promise<void>;
  getProjects(): Promise<ProjectRow[]>;
  deleteProjectDeep(projectId: number): Promise<void>;
  getSchemas(): Promise<LogicRow[]>;
  saveSchema(name: string, jsonRules: string, id?: number | null): Promise<number>;
  deleteSchema(id: number): Promise<void>;
  getHistory(): Promise<HistoryRow[]>;
  clearHistory(): Promise<void>;
  addHistoryEntry(
    projectId: number,
    filename: string,
    status: string,
    unitsConsumed: number,
    fileSavePath: string,
    resultSavePath: string,
  ): Promise<void>;
}

export const CONNECTION_STRING = 'sqlite:local.db';
export const DEFAULT_LOGIC_NAME = 'Default Invoice Logic';

// The logic seeded whenever `schemas` is empty. Its two-space text is what
// the extraction run puts into its prompt and what the Lab publishes.
export const defaultInvoiceSchema = {
  $schema: 'http://json-schema.org/draft-07/schema#',
  type: 'array',
  items: {
    type: 'object',
    properties: {
      Document_Date: { type: 'string', description: 'Date of the document or invoice' },
      Vendor_Name: { type: 'string', description: 'Name of the supplier or vendor' },
      Invoice_Number: { type: 'string', description: 'Unique invoice reference number' },
      Total_Amount: { type: 'string', description: 'The total amount or final balance due' },
    },
    required: ['Document_Date', 'Vendor_Name', 'Invoice_Number', 'Total_Amount'],
  },
};

export const DEFAULT_INVOICE_SCHEMA_TEXT = JSON.stringify(defaultInvoiceSchema, null, 2);

// The CREATE texts are the ones existing databases were made with (SQLite
// keeps them in sqlite_master): keep them byte for byte, whitespace included.
function createTableStatement(table: string, lines: string[]): string {
  const body = lines.map((line) => `${' '.repeat(16)}${line}`).join(',\n');
  const outer = ' '.repeat(12);
  return `\n${outer}CREATE TABLE IF NOT EXISTS ${table} (\n${body}\n${outer});\n${' '.repeat(8)}`;
}

export const CREATE_PROJECTS = createTableStatement('projects', [
  'id INTEGER PRIMARY KEY AUTOINCREMENT',
  'project_name TEXT NOT NULL',
  'file_path TEXT NOT NULL',
  'schema_id INTEGER',
  'created_at DATETIME DEFAULT CURRENT_TIMESTAMP',
]);

export const CREATE_SCHEMAS = createTableStatement('schemas', [
  'id INTEGER PRIMARY KEY AUTOINCREMENT',
  "name TEXT NOT NULL DEFAULT 'Default Logic'",
  'json_rules TEXT NOT NULL',
  'created_at DATETIME DEFAULT CURRENT_TIMESTAMP',
]);

export const CREATE_EXTRACTION_HISTORY = createTableStatement('extraction_history', [
  'id INTEGER PRIMARY KEY AUTOINCREMENT',
  'project_id INTEGER NOT NULL',
  'filename TEXT NOT NULL',
  'status TEXT NOT NULL',
  'units_consumed INTEGER DEFAULT 0',
  'file_save_path TEXT',
  'result_save_path TEXT',
  'created_at DATETIME DEFAULT CURRENT_TIMESTAMP',
  'FOREIGN KEY(project_id) REFERENCES projects(id)',
]);

// Upgrades for databases made before these columns existed. On every
// database made by the CREATE statements above they fail, by design.
export const UPGRADE_PROJECTS_SCHEMA_ID = 'ALTER TABLE projects ADD COLUMN schema_id INTEGER';
export const UPGRADE_SCHEMAS_NAME = "ALTER TABLE schemas ADD COLUMN name TEXT NOT NULL DEFAULT 'Default Logic'";

export const SELECT_ANY_LOGIC = 'SELECT id FROM schemas LIMIT 1';
export const INSERT_LOGIC = 'INSERT INTO schemas (name, json_rules) VALUES (?, ?)';

export const INSERT_PROJECT = 'INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)';
export const SELECT_PROJECTS = 'SELECT * FROM projects ORDER BY created_at DESC';
export const DELETE_PROJECT_HISTORY = 'DELETE FROM extraction_history WHERE project_id = ?';
export const DELETE_PROJECT = 'DELETE FROM projects WHERE id = ?';
export const SELECT_SCHEMAS = 'SELECT * FROM schemas ORDER BY created_at DESC';
export const UPDATE_LOGIC = 'UPDATE schemas SET name = ?, json_rules = ? WHERE id = ?';
export const DELETE_LOGIC = 'DELETE FROM schemas WHERE id = ?';
export const SELECT_HISTORY = [
  '',
  `${' '.repeat(12)}SELECT h.*, p.project_name `,
  `${' '.repeat(12)}FROM extraction_history h `,
  `${' '.repeat(12)}LEFT JOIN projects p ON h.project_id = p.id `,
  `${' '.repeat(12)}ORDER BY h.created_at DESC`,
  ' '.repeat(8),
].join('\n');
export const CLEAR_HISTORY = 'DELETE FROM extraction_history';
export const INSERT_HISTORY =
  'INSERT INTO extraction_history (project_id, filename, status, units_consumed, file_save_path, result_save_path) VALUES (?, ?, ?, ?, ?, ?)';

async function ignoreFailure(statement: Promise<unknown>): Promise<void> {
  try {
    await statement;
  } catch {
    // The column is already there: the usual case.
  }
}

// Opens local.db and brings it to the current tables; answers the connection
// string for the operation's own statements. A failing load or CREATE fails
// the operation; the upgrades and the seed never do.
export async function openLocalDatabase(): Promise<string> {
  const db = await sqlLoad(CONNECTION_STRING);
  await sqlExecute(db, CREATE_PROJECTS, []);
  await sqlExecute(db, CREATE_SCHEMAS, []);
  await sqlExecute(db, CREATE_EXTRACTION_HISTORY, []);
  await ignoreFailure(sqlExecute(db, UPGRADE_PROJECTS_SCHEMA_ID, []));
  await ignoreFailure(sqlExecute(db, UPGRADE_SCHEMAS_NAME, []));
  try {
    const existing = await sqlSelect<{ id: number }>(db, SELECT_ANY_LOGIC, []);
    if (existing.length === 0) {
      await sqlExecute(db, INSERT_LOGIC, [DEFAULT_LOGIC_NAME, DEFAULT_INVOICE_SCHEMA_TEXT]);
    }
  } catch (e) {
    console.error('Failed to seed default schema:', e);
  }
  return db;
}

// A factory: every call gives a fresh object; making one opens nothing.
export function LocalDatabase(): LocalDatabaseOperations {
  return {
    async createProject(projectName, filePath, schemaId) {
      try {
        const db = await openLocalDatabase();
        const values: SqlValue[] = [projectName, filePath, schemaId ?? null];
        await sqlExecute(db, INSERT_PROJECT, values);
      } catch (e) {
        console.error('Failed to create project', e);
        throw e;
      }
    },

    async getProjects() {
      const db = await openLocalDatabase();
      return sqlSelect<ProjectRow>(db, SELECT_PROJECTS, []);
    },

    // History rows first: the foreign key refuses to delete a unit that
    // history rows still name. No transaction, so a failure of the second
    // statement leaves the unit without its history.
    async deleteProjectDeep(projectId) {
      const db = await openLocalDatabase();
      await sqlExecute(db, DELETE_PROJECT_HISTORY, [projectId]);
      await sqlExecute(db, DELETE_PROJECT, [projectId]);
    },

    async getSchemas() {
      const db = await openLocalDatabase();
      return sqlSelect<LogicRow>(db, SELECT_SCHEMAS, []);
    },

    // An id that is absent, null or 0 inserts a new logic and answers the id
    // SQLite gave it; any other id updates that row (if it exists) and is
    // answered as given.
    async saveSchema(name, jsonRules, id) {
      const db = await openLocalDatabase();
      if (id) {
        await sqlExecute(db, UPDATE_LOGIC, [name, jsonRules, id]);
        return id;
      }
      const [, lastInsertId] = await sqlExecute(db, INSERT_LOGIC, [name, jsonRules]);
      return lastInsertId;
    },

    async deleteSchema(id) {
      const db = await openLocalDatabase();
      await sqlExecute(db, DELETE_LOGIC, [id]);
    },

    async getHistory() {
      const db = await openLocalDatabase();
      return sqlSelect<HistoryRow>(db, SELECT_HISTORY, []);
    },

    async clearHistory() {
      const db = await openLocalDatabase();
      await sqlExecute(db, CLEAR_HISTORY, []);
    },

    async addHistoryEntry(projectId, filename, status, unitsConsumed, fileSavePath, resultSavePath) {
      const db = await openLocalDatabase();
      await sqlExecute(db, INSERT_HISTORY, [projectId, filename, status, unitsConsumed, fileSavePath, resultSavePath]);
    },
  };
}
