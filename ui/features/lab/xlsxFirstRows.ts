// Runs inside the spreadsheet worker. An .xlsx keeps each sheet as one
// deflated XML part, and the reader inflates, decodes and scans the whole of
// it even when told to parse only the first rows: seconds for a sheet of a
// hundred thousand rows, of which the header needs one. This makes a small
// copy of such a package for the reader: each worksheet ends after its first
// row elements, the shared strings after the last one those rows use, and
// every other part is copied as it is. The rows kept are the sheet's first
// ones, so the used range's top row (the header) is among them, and the
// sheet's own dimension, which names the whole used range, stays.
import { Inflate, unzipSync, zipSync } from 'fflate';

const ZIP_SIGNATURE = [0x50, 0x4b, 0x03, 0x04];
const WORKSHEET_PART = /^xl\/worksheets\/[^/]+\.xml$/;
const SHARED_STRINGS_PART = 'xl/sharedStrings.xml';
// A worksheet is inflated in slices, only as far as its rows are wanted.
const SLICE_BYTES = 16 * 1024;
// Longer than any row end tag, a self-closing row with all its attributes.
const TAG_REACH = 1024;

const ROW_END = /<\/(?:\w+:)?row>|<(?:\w+:)?row\b[^>]*\/>/g;
const CELL = /<(?:\w+:)?c\b([^>]*?)(?:\/>|>([\s\S]*?)<\/(?:\w+:)?c>)/g;
const SHARED_STRING_END = /<\/(?:\w+:)?si>|<(?:\w+:)?si\b[^>]*\/>/g;

export const isZipPackage = (bytes: Uint8Array) => ZIP_SIGNATURE.every((b, i) => bytes[i] === b);

// The end of the `count`-th match of `pattern` in `text` from `from`, with the
// number found; the end is -1 while fewer were found.
function nthEnd(pattern: RegExp, text: string, from: number, count: number): { found: number; end: number } {
  const re = new RegExp(pattern.source, 'g');
  re.lastIndex = from;
  let found = 0;
  let end = -1;
  for (let m = re.exec(text); m !== null && found < count; m = re.exec(text)) {
    found += 1;
    end = re.lastIndex;
  }
  return { found, end: found === count ? end : -1 };
}

// A worksheet's text cut after its first `rows` row elements and closed
// again; the text itself when it has no more rows than that.
export function worksheetHead(xml: string, rows: number): string {
  const { end } = nthEnd(ROW_END, xml, 0, rows);
  if (end === -1) return xml;
  const sheetData = /<(\w+:)?sheetData\b/.exec(xml);
  const worksheet = /<(\w+:)?worksheet\b/.exec(xml);
  if (!sheetData || !worksheet) return xml;
  return `${xml.slice(0, end)}</${sheetData[1] ?? ''}sheetData></${worksheet[1] ?? ''}worksheet>`;
}

// The highest shared-string index that the cells of a worksheet text use;
// -1 for none.
export function lastSharedString(xml: string): number {
  let last = -1;
  for (const [, attributes, content] of xml.matchAll(CELL)) {
    if (content === undefined || !/\bt\s*=\s*["']s["']/.test(attributes)) continue;
    const value = /<(?:\w+:)?v>\s*(\d+)\s*</.exec(content);
    if (value) last = Math.max(last, Number(value[1]));
  }
  return last;
}

// The shared strings cut after the entry of index `last` and closed again;
// the text itself when it holds no more.
export function sharedStringsHead(xml: string, last: number): string {
  const sst = /<(\w+:)?sst\b[^>]*?(\/?)>/.exec(xml);
  if (!sst || sst[2] === '/') return xml;
  const close = `</${sst[1] ?? ''}sst>`;
  if (last < 0) return `${xml.slice(0, sst.index + sst[0].length)}${close}`;
  const { end } = nthEnd(SHARED_STRING_END, xml, sst.index, last + 1);
  return end === -1 ? xml : `${xml.slice(0, end)}${close}`;
}

// One worksheet part as the package's central directory places it: its
// data (still compressed) and how it is compressed.
interface WorksheetEntry {
  name: string;
  compression: number;
  data: Uint8Array;
}

// The worksheet parts of a zip, found through its central directory, so that
// nothing of the rest is read. Throws on what it does not know (a zip64
// package, a damaged directory); the caller then leaves the file to the
// reader.
function worksheetEntries(bytes: Uint8Array): WorksheetEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  // The end record: 22 bytes and a comment of at most 64 KiB.
  let end = bytes.length - 22;
  while (end >= 0 && end >= bytes.length - 22 - 0xffff && u32(end) !== 0x06054b50) end -= 1;
  if (end < 0 || end < bytes.length - 22 - 0xffff) throw new Error('no central directory');
  const count = u16(end + 10);
  let at = u32(end + 16);
  if (count === 0xffff || at === 0xffffffff) throw new Error('zip64');
  const names = new TextDecoder();
  const entries: WorksheetEntry[] = [];
  for (let i = 0; i < count; i += 1) {
    if (u32(at) !== 0x02014b50) throw new Error('damaged central directory');
    const nameLength = u16(at + 28);
    const name = names.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    if (WORKSHEET_PART.test(name)) {
      const local = u32(at + 42);
      if (u32(local) !== 0x04034b50) throw new Error('damaged local header');
      const start = local + 30 + u16(local + 26) + u16(local + 28);
      entries.push({ name, compression: u16(at + 10), data: bytes.subarray(start, start + u32(at + 20)) });
    }
    at += 46 + nameLength + u16(at + 30) + u16(at + 32);
  }
  return entries;
}

// The text of a worksheet, decoded only until its first `rows` row ends.
function firstRowsText(entry: WorksheetEntry, rows: number): string {
  const decoder = new TextDecoder();
  let text = '';
  let scanned = 0;
  let rowsSeen = 0;
  const take = (chunk: Uint8Array, final: boolean) => {
    text += decoder.decode(chunk, { stream: !final });
    // Row ends are counted once each; a tag cut by the chunk's end is
    // looked at again with the next chunk.
    const rowEnd = new RegExp(ROW_END.source, 'g');
    rowEnd.lastIndex = scanned;
    for (let m = rowEnd.exec(text); m !== null && rowsSeen < rows; m = rowEnd.exec(text)) {
      rowsSeen += 1;
      scanned = rowEnd.lastIndex;
    }
    if (rowsSeen < rows) scanned = Math.max(scanned, text.length - TAG_REACH);
  };
  if (entry.compression !== 0 && entry.compression !== 8) throw new Error(`compression ${entry.compression}`);
  const inflate = entry.compression === 8 ? new Inflate(take) : null;
  for (let at = 0; at < entry.data.length && rowsSeen < rows; at += SLICE_BYTES) {
    const slice = entry.data.subarray(at, Math.min(at + SLICE_BYTES, entry.data.length));
    const final = at + SLICE_BYTES >= entry.data.length;
    if (inflate) inflate.push(slice, final);
    else take(slice, final);
  }
  return text;
}

// The package with each worksheet cut after its first `rows` row elements
// (see above), as a new zip whose parts are stored, not deflated. Throws
// what the unzipper throws on a damaged package.
export function xlsxFirstRows(bytes: Uint8Array, rows: number): Uint8Array {
  const worksheets = worksheetEntries(bytes);
  const cut = new Set(worksheets.map((entry) => entry.name));
  const parts = unzipSync(bytes, { filter: (file) => !cut.has(file.name) });
  const encoder = new TextEncoder();
  let last = -1;
  for (const entry of worksheets) {
    const head = worksheetHead(firstRowsText(entry, rows), rows);
    parts[entry.name] = encoder.encode(head);
    last = Math.max(last, lastSharedString(head));
  }
  const sharedStrings = parts[SHARED_STRINGS_PART];
  if (sharedStrings) parts[SHARED_STRINGS_PART] = encoder.encode(sharedStringsHead(new TextDecoder().decode(sharedStrings), last));
  return zipSync(parts, { level: 0 });
}
