// Ingestions (`extraction_history`): one row per processed PDF.
import { sqlExecute, sqlSelect } from '../host/bridge';
import { openLocalDatabase } from './store';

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

export async function getHistory(): Promise<HistoryRow[]> {
  const db = await openLocalDatabase();
  return sqlSelect<HistoryRow>(db, SELECT_HISTORY, []);
}

export async function clearHistory(): Promise<void> {
  const db = await openLocalDatabase();
  await sqlExecute(db, CLEAR_HISTORY, []);
}

export async function addHistoryEntry(
  projectId: number,
  filename: string,
  status: string,
  unitsConsumed: number,
  fileSavePath: string,
  resultSavePath: string,
): Promise<void> {
  const db = await openLocalDatabase();
  await sqlExecute(db, INSERT_HISTORY, [projectId, filename, status, unitsConsumed, fileSavePath, resultSavePath]);
}
