// Units (`projects`): one row per extraction unit.
import { sqlExecute, sqlSelect, type SqlValue } from '../host/bridge';
import { openLocalDatabase } from './store';

export interface ProjectRow {
  id: number;
  project_name: string;
  file_path: string;
  schema_id: number | null;
  created_at: string;
}

export const INSERT_PROJECT = 'INSERT INTO projects (project_name, file_path, schema_id) VALUES (?, ?, ?)';
export const SELECT_PROJECTS = 'SELECT * FROM projects ORDER BY created_at DESC';
export const DELETE_PROJECT_HISTORY = 'DELETE FROM extraction_history WHERE project_id = ?';
export const DELETE_PROJECT = 'DELETE FROM projects WHERE id = ?';
// Both deletions in one call, as one transaction: the SQL layer runs the
// statements of one call back to back on its connection, with no other
// call's statement between them, and rolls back a transaction that a
// failing call left open. IMMEDIATE takes the write lock at the start, so
// another process holding it fails the call before anything is deleted.
export const DELETE_PROJECT_DEEP = ['BEGIN IMMEDIATE', DELETE_PROJECT_HISTORY, DELETE_PROJECT, 'COMMIT'].join(';\n');

export async function createProject(projectName: string, filePath: string, schemaId?: number | null): Promise<void> {
  try {
    const db = await openLocalDatabase();
    const values: SqlValue[] = [projectName, filePath, schemaId ?? null];
    await sqlExecute(db, INSERT_PROJECT, values);
  } catch (e) {
    console.error('Failed to create project', e);
    throw e;
  }
}

export async function getProjects(): Promise<ProjectRow[]> {
  const db = await openLocalDatabase();
  return sqlSelect<ProjectRow>(db, SELECT_PROJECTS, []);
}

// History rows first: the foreign key refuses to delete a unit that
// history rows still name. All or nothing: a failure, or a process killed
// midway, leaves the unit with its whole history.
export async function deleteProjectDeep(projectId: number): Promise<void> {
  const db = await openLocalDatabase();
  await sqlExecute(db, DELETE_PROJECT_DEEP, [projectId, projectId]);
}
