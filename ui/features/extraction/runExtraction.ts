import type { LocalDatabaseOperations } from '../../data/localDatabase';
import { stripCodeFences } from '../../data/cleaners';
import { requestExtraction } from '../../data/serviceClient';
import { unitFolder } from '../../data/unitFiles';
import { joinPath, mkdir, writeFile } from '../../host/bridge';
import type { TriggerToast } from '../../components/overlays';
import { rebuildUnitWorkbook } from './rebuildUnitWorkbook';
import { rowsFitSheet } from './sheetLimits';
import {
  answerContent,
  extractionPrompt,
  logicRulesOf,
  rowsOf,
  shownMessage,
  storedPdfName,
  storedResultPath,
  unitsConsumed,
} from './rules';
import {
  COMPLETED,
  MAPPING_FAILED,
  PARSE_FAILED_LOG,
  RUN_DONE_DESC,
  RUN_DONE_TITLE,
  RUN_FAILED_FALLBACK,
  RUN_FAILED_TITLE,
  ROWS_BEYOND_SHEET,
} from './texts';

export type RunStatus = 'idle' | 'low_balance' | 'processing' | 'success' | 'error';

// Everything a run takes at its start and never looks at again.
export interface RunInput {
  unit: { id: number; project_name: string; schema_id: number | null };
  files: readonly File[];
  balance: number;
  token: string;
}

// How a run reports. The deck's setters go nowhere once the deck is gone;
// the toast belongs to the root and is always shown.
export interface RunReport {
  setRunStatus: (status: RunStatus) => void;
  // A file whose history row is recorded leaves the staged list, so a run
  // pressed again after a failure sends only what was not processed.
  unstageRecorded: (file: File) => void;
  clearStaged: () => void;
  triggerToast: TriggerToast;
}

// Stores one processed file: the PDF copy and the cleaned answer beside it,
// named by one time, then its history row. Any failure here means the answer
// could not be mapped; rows no workbook can hold fail it before anything is
// kept, since every later rebuild of the unit would fail on them.
async function storeProcessedFile(
  input: RunInput,
  file: File,
  bytes: Promise<ArrayBuffer>,
  cleaned: string,
  folder: string,
  runRows: unknown[],
  store: LocalDatabaseOperations,
  units: number,
): Promise<void> {
  try {
    const rows = rowsOf(JSON.parse(cleaned));
    if (!rowsFitSheet(rows)) throw new Error(ROWS_BEYOND_SHEET);
    for (const row of rows) runRows.push(row);
    const pdfCopy = await joinPath(folder, storedPdfName(Date.now(), file.name));
    await writeFile(pdfCopy, new Uint8Array(await bytes));
    const resultFile = storedResultPath(pdfCopy);
    await writeFile(resultFile, new TextEncoder().encode(cleaned));
    await store.addHistoryEntry(input.unit.id, file.name, COMPLETED, units, pdfCopy, resultFile);
  } catch (error) {
    console.error(PARSE_FAILED_LOG, cleaned);
    throw Object.assign(new Error(MAPPING_FAILED), { cause: error });
  }
}

// Sends the staged PDFs of one unit to the service, strictly one after
// another; stores each answer, its PDF and a history row; then rebuilds the
// unit's workbook. The first failure ends the run and keeps what earlier
// files stored. The run stays with the unit it started with, whatever the
// deck does meanwhile.
export async function runExtraction(input: RunInput, report: RunReport, store: LocalDatabaseOperations): Promise<void> {
  if (input.files.length === 0) return;
  if (input.balance <= 0) {
    report.setRunStatus('low_balance');
    return;
  }
  report.setRunStatus('processing');
  try {
    const runRows: unknown[] = [];
    const logicRules = input.unit.schema_id == null ? '' : logicRulesOf(input.unit.schema_id, await store.getSchemas());
    const folder = await unitFolder(input.unit.id);
    await mkdir(folder, true);
    for (const file of input.files) {
      // The copy's bytes are read from disk while the service reads the
      // document; a read that fails still fails the file where it is used.
      const bytes = file.arrayBuffer();
      bytes.catch(() => undefined);
      const reply = await requestExtraction(input.token, file, extractionPrompt(logicRules));
      const cleaned = stripCodeFences(answerContent(reply));
      await storeProcessedFile(input, file, bytes, cleaned, folder, runRows, store, unitsConsumed(reply));
      report.unstageRecorded(file);
    }
    await rebuildUnitWorkbook(input.unit, runRows, store);
    report.setRunStatus('success');
    report.clearStaged();
    report.triggerToast('success', RUN_DONE_TITLE, RUN_DONE_DESC);
  } catch (error) {
    console.error(error);
    report.setRunStatus('error');
    report.triggerToast('error', RUN_FAILED_TITLE, shownMessage(error, RUN_FAILED_FALLBACK));
  }
}
