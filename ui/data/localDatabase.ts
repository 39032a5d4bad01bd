// The interface's only access to local.db: units (`projects`), extraction
// logics (`schemas`) and one history row per ingested PDF
// (`extraction_history`). `store.ts` brings the database to its tables
// before every operation; the three small modules hold the statements.
import { clearHistory, getHistory, addHistoryEntry, type HistoryRow } from './history';
import { deleteSchema, getSchemas, saveSchema, type LogicRow } from './logics';
import { createProject, deleteProjectDeep, getProjects, type ProjectRow } from './units';

export type { HistoryRow, LogicRow, ProjectRow };
export { CONNECTION_STRING, DEFAULT_INVOICE_SCHEMA_TEXT, DEFAULT_LOGIC_NAME, defaultInvoiceSchema } from './store';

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

// A factory: every call gives a fresh object; making one opens nothing.
export function LocalDatabase(): LocalDatabaseOperations {
  return { createProject, getProjects, deleteProjectDeep, getSchemas, saveSchema, deleteSchema, getHistory, clearHistory, addHistoryEntry };
}
