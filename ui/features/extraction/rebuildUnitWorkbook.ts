import type { LocalDatabaseOperations } from '../../data/localDatabase';
import { cutJsonArray, stripCodeFences } from '../../data/cleaners';
import { appendToExcel, readTextFile } from '../../host/bridge';
import { fallbackRows, rebuildRows, rowsOf, storedResultsOf } from './rules';
import { HISTORY_FILE_UNREADABLE, LEDGER_BUILD_FAILED } from './texts';

export interface RebuildUnit {
  id: number;
  project_name: string;
}

// Stored results are read a few at a time: each read is one round trip to
// the host, and a unit's history can hold thousands of them. Rows are still
// gathered, and warnings written, in history order.
const READ_AHEAD = 32;

type Gathered = { rows: unknown[] } | { error: unknown };

// Never rejects, so a read that fails ahead of its turn is not reported as
// an unhandled failure before its turn comes.
async function readStoredRows(path: string): Promise<Gathered> {
  try {
    return { rows: rowsOf(JSON.parse(cutJsonArray(stripCodeFences(await readTextFile(path))))) };
  } catch (error) {
    return { error };
  }
}

// Rewrites the unit's workbook from every row the unit has produced, newest
// file first, re-read from the stored results of its completed history rows.
// A result that cannot be read is warned about and left out. When the history
// or the workbook call fails, the workbook gets this run's rows alone; a
// failure of that call is the caller's.
export async function rebuildUnitWorkbook(unit: RebuildUnit, runRows: readonly unknown[], store: LocalDatabaseOperations): Promise<void> {
  try {
    const paths = storedResultsOf(await store.getHistory(), unit.id);
    const unitRows: unknown[] = [];
    const pending = new Map<number, Promise<Gathered>>();
    for (let i = 0; i < paths.length; i++) {
      for (let j = i; j < Math.min(i + READ_AHEAD, paths.length); j++) {
        if (!pending.has(j)) pending.set(j, readStoredRows(paths[j]));
      }
      const gathered = await pending.get(i)!;
      pending.delete(i);
      if ('rows' in gathered) {
        for (const row of gathered.rows) unitRows.push(row);
      } else {
        console.warn(HISTORY_FILE_UNREADABLE(paths[i]), gathered.error);
      }
    }
    const rows = rebuildRows(unitRows, runRows);
    if (rows !== null) await appendToExcel(unit.project_name, rows);
  } catch (error) {
    console.error(LEDGER_BUILD_FAILED, error);
    const rows = fallbackRows(runRows);
    if (rows !== null) await appendToExcel(unit.project_name, rows);
  }
}
