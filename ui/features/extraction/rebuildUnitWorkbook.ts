import type { LocalDatabaseOperations } from '../../data/localDatabase';
import { removeUnitWorkbook } from '../../data/unitFiles';
import { appendToExcel, readTextFile } from '../../host/bridge';
import { fallbackRows, rebuildRows, storedResultsOf, storedRowsOf } from './rules';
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
    return { rows: storedRowsOf(await readTextFile(path)) };
  } catch (error) {
    return { error };
  }
}

// Whether the unit is no longer listed: purged while its run went on. A store
// that cannot answer is taken to still list it; it cannot have purged it.
async function unitPurged(unit: RebuildUnit, store: LocalDatabaseOperations): Promise<boolean> {
  try {
    return !(await store.getProjects()).some((listed) => listed.id === unit.id);
  } catch {
    return false;
  }
}

// A purged unit gets no workbook: one written for it would outlive the purge
// and be shown and exported by the next unit given its name. The unit is
// looked for before the write and again after it, for a purge confirmed
// while the write went on; what was written then is removed.
async function writeWorkbook(unit: RebuildUnit, rows: readonly unknown[], store: LocalDatabaseOperations): Promise<void> {
  if (await unitPurged(unit, store)) return;
  await appendToExcel(unit.project_name, rows);
  if (await unitPurged(unit, store)) await removeUnitWorkbook(unit.project_name);
}

// Rewrites the unit's workbook from every row the unit has produced, newest
// file first, re-read from the stored results of its completed history rows.
// A result that cannot be read is warned about and left out. When the history
// or the workbook call fails, the workbook gets this run's rows alone; a
// failure of that call is the caller's. A unit purged meanwhile is left
// without a workbook.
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
    if (rows !== null) await writeWorkbook(unit, rows, store);
  } catch (error) {
    console.error(LEDGER_BUILD_FAILED, error);
    const rows = fallbackRows(runRows);
    if (rows !== null) await writeWorkbook(unit, rows, store);
  }
}
