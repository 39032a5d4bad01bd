// local.db as every operation finds it: loaded, its tables created when
// missing, the two column upgrades tried, and the default logic seeded when
// no logic exists. Nothing is kept between operations. Every value is bound
// as a positional parameter; no value is ever spliced into a statement.
import { sqlExecute, sqlLoad, sqlSelect } from '../host/bridge';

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
