// Runs inside the spreadsheet worker: the first sheet's first row as texts.
// Nothing else of the workbook leaves the worker.
import { read, utils } from '@e965/xlsx';
import { NOT_A_SPREADSHEET } from './texts';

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

// The first row of the first sheet, from the top of its used range. The
// format (.xlsx, .xls, .csv and the reader's other formats) is told from the
// bytes; date cells stay serial day numbers. Throws what the reader throws.
export function workbookHeaders(bytes: Uint8Array): string[] {
  if (isKnownNonSpreadsheet(bytes)) throw new Error(NOT_A_SPREADSHEET);
  // Only the first sheet is parsed; the others cost nothing.
  const workbook = read(bytes, { type: 'array', sheets: 0, dense: true });
  const name = workbook.SheetNames[0];
  const sheet = name === undefined ? undefined : workbook.Sheets[name];
  const used = sheet?.['!ref'];
  if (!sheet || !used) return [];
  const range = utils.decode_range(used);
  // Only the top row is turned into values: a sheet that claims a million
  // rows costs no more than one.
  const [first] = utils.sheet_to_json<unknown[]>(sheet, {
    header: 1,
    raw: true,
    range: { s: range.s, e: { r: range.s.r, c: range.e.c } },
  });
  return first ? headerTexts(first) : [];
}
