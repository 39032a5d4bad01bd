// Extraction logics (`schemas`).
import { sqlExecute, sqlSelect } from '../host/bridge';
import { INSERT_LOGIC, openLocalDatabase } from './store';

export interface LogicRow {
  id: number;
  name: string;
  json_rules: string;
  created_at: string;
}

export const SELECT_SCHEMAS = 'SELECT * FROM schemas ORDER BY created_at DESC';
export const UPDATE_LOGIC = 'UPDATE schemas SET name = ?, json_rules = ? WHERE id = ?';
export const DELETE_LOGIC = 'DELETE FROM schemas WHERE id = ?';

export async function getSchemas(): Promise<LogicRow[]> {
  const db = await openLocalDatabase();
  return sqlSelect<LogicRow>(db, SELECT_SCHEMAS, []);
}

// An id that is absent, null or 0 inserts a new logic and answers the id
// SQLite gave it; any other id updates that row and is answered as given.
// A row that is gone by then (deleted while a training ran) is not updated
// into nothing: the logic is inserted anew, and its new id answered, so a
// save never reports what it did not store.
export async function saveSchema(name: string, jsonRules: string, id?: number | null): Promise<number> {
  const db = await openLocalDatabase();
  if (id) {
    const [changed] = await sqlExecute(db, UPDATE_LOGIC, [name, jsonRules, id]);
    if (changed > 0) return id;
  }
  const [, lastInsertId] = await sqlExecute(db, INSERT_LOGIC, [name, jsonRules]);
  return lastInsertId;
}

export async function deleteSchema(id: number): Promise<void> {
  const db = await openLocalDatabase();
  await sqlExecute(db, DELETE_LOGIC, [id]);
}
