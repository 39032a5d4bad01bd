// Whether rows can ever reach a workbook: the limits the native workbook
// writer (append_to_excel) refuses a call for, counted the way it counts
// them. An answer whose rows fail here would be stored, recorded, and then
// fail every rebuild of its unit, so the run refuses it before anything of
// it is kept. Rows are checked as if they were the only ones sent, which is
// the least any rebuild sends with them.

// The sheet: rows and columns counted from 0; row 0 is the header row.
export const SHEET_ROWS = 1_048_576;
export const SHEET_COLUMNS = 16_384;
// A cell text, counted in code points (the writer counts characters, not
// UTF-16 units; a lone surrogate arrives as U+FFFD, one character).
export const CELL_CHARACTERS = 32_767;
// The host reads a call's arguments to a nesting depth of 1024, and a row
// stands at depth 3 in them ({"data": [row]}), counting the row itself.
export const ROW_NESTING = 1_024 - 2;

// Code points of a text; only texts longer than the limit in UTF-16 units
// can be over it in code points, so most are never scanned.
function exceedsCellText(text: string): boolean {
  if (text.length <= CELL_CHARACTERS) return false;
  let characters = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    // A high surrogate followed by a low one is one character.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
    }
    if (++characters > CELL_CHARACTERS) return true;
  }
  return false;
}

// The text a value's cell gets is empty for null, arrays and objects (no
// cell, never tested); numbers and booleans give short texts.
function cellText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

// Nesting depth of a value (a scalar 0, an empty array or object 1), stopping
// once past `limit`: the walk must not recurse without bound itself.
function nestingExceeds(value: unknown, limit: number): boolean {
  if (value === null || typeof value !== 'object') return false;
  if (limit <= 0) return true;
  const children = Array.isArray(value) ? value : Object.values(value);
  return children.some((child) => nestingExceeds(child, limit - 1));
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

// True when append_to_excel would write `rows` alone. Columns come in order
// of first appearance, each object's new keys in byte order; only the empty
// key ("", first in that order) may stand past the last column, as long as
// every value under it is empty.
export function rowsFitSheet(rows: readonly unknown[]): boolean {
  const columns = new Set<string>();
  let emptyKeyColumn = -1;
  for (let k = 0; k < rows.length; k++) {
    const row = rows[k];
    if (nestingExceeds(row, ROW_NESTING)) return false;
    if (!isObject(row)) continue;
    const columnsBefore = columns.size;
    for (const key of Object.keys(row)) {
      if (columns.has(key)) continue;
      if (key === '') emptyKeyColumn = columnsBefore;
      columns.add(key);
    }
    for (const [key, value] of Object.entries(row)) {
      const text = cellText(value);
      if (text === '') continue;
      // Sheet row k + 1; every non-empty cell's column lies below the limit
      // but the empty key's, which is checked here.
      if (k + 1 >= SHEET_ROWS) return false;
      if (key === '' && emptyKeyColumn >= SHEET_COLUMNS) return false;
      if (exceedsCellText(text)) return false;
    }
  }
  // The header row: every non-empty key needs a column of its own.
  const emptyPastEnd = emptyKeyColumn >= SHEET_COLUMNS ? 1 : 0;
  if (columns.size - emptyPastEnd > SHEET_COLUMNS) return false;
  for (const key of columns) if (exceedsCellText(key)) return false;
  return true;
}
