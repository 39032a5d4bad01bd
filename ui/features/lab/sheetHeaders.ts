// Runs inside the spreadsheet worker: the first sheet's first row as texts.
// Nothing else of the workbook leaves the worker.
import { read, utils } from '@e965/xlsx';
import { NOT_A_SPREADSHEET } from './texts';
import { isZipPackage, xlsxFirstRows } from './xlsxFirstRows';

// Files the reader would otherwise take for plain text and turn into
// nonsense "headers" (a renamed PDF reads as one column "%PDF-1.7").
const NOT_SPREADSHEETS: ReadonlyArray<readonly number[]> = [
  [0x25, 0x50, 0x44, 0x46, 0x2d], // %PDF-
  [0xff, 0xd8, 0xff], // JPEG
  [0x47, 0x49, 0x46, 0x38], // GIF8
];

function isKnownNonSpreadsheet(bytes: Uint8Array): boolean {
  if (NOT_SPREADSHEETS.some((sig) => sig.every((b, i) => bytes[i] === b))) return true;
  // RIFF....WEBP
  const text = String.fromCharCode(...bytes.subarray(0, 12));
  return text.startsWith('RIFF') && text.slice(8) === 'WEBP';
}

// One header cell as text: a number in its shortest decimal form, a truth
// value as true or false; anything else (an empty cell) is no header.
function cellText(value: unknown): string | null {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : null;
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return null;
}

// The headers of one row: each present value as text, trimmed, empties
// dropped, in column order.
export function headerTexts(row: readonly unknown[]): string[] {
  const headers: string[] = [];
  for (let i = 0; i < row.length; i += 1) {
    const text = cellText(row[i])?.trim();
    if (text) headers.push(text);
  }
  return headers;
}

// Rows parsed by the first look at a sheet: enough for the header of any
// ordinary sheet, whose used range starts in its first rows.
export const FIRST_LOOK_ROWS = 32;

// The first sheet of a workbook, parsed down to row `rows` (1-based; 0: all).
function firstSheet(bytes: Uint8Array, rows: number) {
  // Only the first sheet is parsed; the others cost nothing.
  const workbook = read(bytes, { type: 'array', sheets: 0, dense: true, sheetRows: rows });
  const name = workbook.SheetNames[0];
  return name === undefined ? undefined : workbook.Sheets[name];
}

// The package the first look reads: for an .xlsx, a copy that holds only
// the first rows of its sheets (see xlsxFirstRows); a package the copy
// cannot be made of is left to the reader, whose error then counts.
function firstLookBytes(bytes: Uint8Array): Uint8Array {
  if (!isZipPackage(bytes)) return bytes;
  try {
    return xlsxFirstRows(bytes, FIRST_LOOK_ROWS);
  } catch {
    return bytes;
  }
}

// The first row of the first sheet, from the top of its used range. The
// format (.xlsx, .xls, .csv and the reader's other formats) is told from the
// bytes; date cells stay serial day numbers. Throws what the reader throws.
//
// Only the first rows are parsed: a sheet of a hundred thousand rows costs
// about what a short one does. The reader gives the whole used range even of
// a sheet it parsed in part (its "!fullref"); when that starts below the
// rows looked at, the sheet is read again down to its first row, and when
// nothing says where it starts, whole.
export function workbookHeaders(bytes: Uint8Array): string[] {
  if (isKnownNonSpreadsheet(bytes)) throw new Error(NOT_A_SPREADSHEET);
  const firstLook = firstLookBytes(bytes);
  let sheet = firstSheet(firstLook, FIRST_LOOK_ROWS);
  if (!sheet) return [];
  let used = sheet['!fullref'] ?? sheet['!ref'];
  if (!used) {
    sheet = firstSheet(bytes, 0);
    used = sheet?.['!ref'];
  } else {
    // The copy of an .xlsx holds the first rows of the sheet, wherever they
    // lie, so the top row of its used range is among them.
    const top = utils.decode_range(used).s.r;
    if (top >= FIRST_LOOK_ROWS) sheet = firstSheet(firstLook, top + 1);
  }
  if (!sheet || !used) return [];
  const range = utils.decode_range(used);
  const [first] = utils.sheet_to_json<unknown[]>(sheet, {
    header: 1,
    raw: true,
    range: { s: range.s, e: { r: range.s.r, c: range.e.c } },
  });
  return first ? headerTexts(first) : [];
}
