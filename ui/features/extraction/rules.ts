// The pure rules of staging, the run and the rebuild. No I/O here: the run,
// the rebuild and the deck call these and do the calling out themselves.
import type { HistoryRow } from '../../data/localDatabase';
import { cutJsonArray, stripCodeFences } from '../../data/cleaners';
import { isJsonObject } from '../../data/records';
import {
  COMPLETED,
  PDF_TYPE,
  PROCESS_FAILED,
  PROMPT_GENERIC,
  PROMPT_SCHEMA_LABEL,
  PROMPT_WITH_LOGIC,
  UNITS_WITHOUT_USAGE,
} from './texts';

// Files as the deck holds them: the web view's own file objects.
export interface StagedFile {
  name: string;
  type: string;
}

// The given files of the PDF type, appended in the order given. The type is
// the one the web view derives from the name; duplicates stay.
export function stageFiles<F extends StagedFile>(staged: readonly F[], given: Iterable<F>): F[] {
  return [...staged, ...[...given].filter((file) => file.type === PDF_TYPE)];
}

// The list without the entry at `position` (counted from 0).
export function unstageFile<F>(staged: readonly F[], position: number): F[] {
  return staged.filter((_, i) => i !== position);
}

// The list without the first entry that is `file` itself (the same object:
// a file staged twice stands as two objects, and only the one that was sent
// leaves). Entries staged or removed meanwhile are left as they are.
export function withoutRecorded<F>(staged: readonly F[], file: F): F[] {
  const position = staged.indexOf(file);
  return position < 0 ? [...staged] : unstageFile(staged, position);
}

// The prompt sent with every file of a run: with a logic, its rules exactly
// as stored; without one, the generic request.
export function extractionPrompt(logicRules: string): string {
  return logicRules === '' ? PROMPT_GENERIC : `${PROMPT_WITH_LOGIC}\n\n${PROMPT_SCHEMA_LABEL}\n${logicRules}`;
}

// The rules of the unit's logic, or "" when the unit names none, the logic is
// gone, or its rules are empty.
export function logicRulesOf(schemaId: number | null, logics: ReadonlyArray<{ id: number; json_rules: string }>): string {
  if (schemaId === null || schemaId === undefined) return '';
  return logics.find((logic) => logic.id === schemaId)?.json_rules ?? '';
}

// Units billed for one file: the answer's token count, or 1000 when the
// answer gives none or zero.
export function unitsConsumed(reply: unknown): number {
  const usage = isJsonObject(reply) ? reply.usage : undefined;
  const tokens = isJsonObject(usage) ? usage.total_tokens : undefined;
  return typeof tokens === 'number' && tokens !== 0 ? tokens : UNITS_WITHOUT_USAGE;
}

// The model's text of an answer, or a failure: without a first choice the
// service's own error or message; a first choice without text content is a
// broken answer.
export function answerContent(reply: unknown): string {
  const choices = isJsonObject(reply) ? reply.choices : undefined;
  const first = Array.isArray(choices) ? choices[0] : undefined;
  if (first === undefined || first === null) {
    throw new Error(failureText(reply));
  }
  const message = isJsonObject(first) ? first.message : undefined;
  const content = isJsonObject(message) ? message.content : undefined;
  if (typeof content !== 'string') throw new TypeError('The answer holds no text content in its first choice');
  return content;
}

function failureText(reply: unknown): string {
  if (!isJsonObject(reply)) return PROCESS_FAILED;
  for (const field of [reply.error, reply.message]) {
    if (typeof field === 'string' && field !== '') return field;
  }
  return PROCESS_FAILED;
}

// The rows a parsed answer gives: an array its elements, anything else itself.
export function rowsOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [value];
}

// The rows of a stored result file's text, read as the run read the answer
// when the cleaned text is JSON as a whole (an array its elements, any other
// value itself); only a text that is not is cut to its outermost array
// first. Throws when neither parses.
export function storedRowsOf(stored: string): unknown[] {
  const cleaned = stripCodeFences(stored);
  let value: unknown;
  try {
    value = JSON.parse(cleaned);
  } catch {
    value = JSON.parse(cutJsonArray(cleaned));
  }
  return rowsOf(value);
}

// The name a stored PDF copy gets; its answer text adds ".json".
export const storedPdfName = (millis: number, fileName: string) => `${millis}_${fileName}`;
export const storedResultPath = (pdfCopyPath: string) => `${pdfCopyPath}.json`;

// The stored result files a rebuild re-reads: the unit's completed history
// rows, in the order the store gives them (newest first), with a path.
export function storedResultsOf(history: readonly HistoryRow[], unitId: number): string[] {
  return history
    .filter((row) => row.project_id === unitId && row.status === COMPLETED)
    .map((row) => row.result_save_path)
    .filter((path): path is string => typeof path === 'string' && path !== '');
}

// What the rebuild sends: every gathered row, or this run's rows when nothing
// could be gathered; null when there is nothing at all (no call is made).
export function rebuildRows(unitRows: readonly unknown[], runRows: readonly unknown[]): readonly unknown[] | null {
  if (unitRows.length > 0) return unitRows;
  return runRows.length > 0 ? runRows : null;
}

// What the fallback call sends after a failed rebuild: this run's rows, or
// nothing (no call) when the run produced none.
export function fallbackRows(runRows: readonly unknown[]): readonly unknown[] | null {
  return runRows.length > 0 ? runRows : null;
}

// The text a failure shows: its own message, or the given fallback when it
// carries none (the shell's commands fail with bare texts).
export function shownMessage(error: unknown, fallback: string): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : fallback;
}
