// Runs inside the spreadsheet worker. An .xlsx keeps each sheet as one
// deflated XML part, and the reader inflates, decodes and scans the whole of
// it even when told to parse only the first rows: seconds for a sheet of a
// hundred thousand rows, of which the header needs one. This makes a small
// copy of such a package for the reader: each worksheet ends after its first
// row elements, the shared strings after the last one those rows use, and
// every other part is copied as it is. The rows kept are the sheet's first
// ones, so the used range's top row (the header) is among them, and the
// sheet's own dimension, which names the whole used range, stays.
import { Unzip, UnzipInflate, zipSync, type Zippable } from 'fflate';

const ZIP_SIGNATURE = [0x50, 0x4b, 0x03, 0x04];
const WORKSHEET_PART = /^xl\/worksheets\/[^/]+\.xml$/;
const SHARED_STRINGS_PART = 'xl/sharedStrings.xml';
// The package is fed in slices, so that a worksheet is inflated only as far
// as its rows are wanted.
const SLICE_BYTES = 64 * 1024;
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

// The package with each worksheet cut after its first `rows` row elements
// (see above), as a new zip whose parts are stored, not deflated. Throws
// what the unzipper throws on a damaged package.
export function xlsxFirstRows(bytes: Uint8Array, rows: number): Uint8Array {
  const parts: Zippable = {};
  const sheets = new Map<string, string>();
  let sharedStrings: string | null = null;

  const unzip = new Unzip((file) => {
    const name = file.name;
    if (name.endsWith('/')) return;
    const chunks: Uint8Array[] = [];
    const isSheet = WORKSHEET_PART.test(name);
    const decoder = new TextDecoder();
    let text = '';
    let scanned = 0;
    let rowsSeen = 0;
    let done = false;
    file.ondata = (error, chunk, final) => {
      if (error) throw error;
      if (done) return;
      if (!isSheet) {
        chunks.push(chunk);
        if (final) {
          const whole = join(chunks);
          if (name === SHARED_STRINGS_PART) sharedStrings = decoder.decode(whole);
          else parts[name] = whole;
        }
        return;
      }
      text += decoder.decode(chunk, { stream: !final });
      // Row ends are counted once each; a tag cut by the chunk's end is
      // looked at again with the next chunk.
      const rowEnd = new RegExp(ROW_END.source, 'g');
      rowEnd.lastIndex = scanned;
      for (let m = rowEnd.exec(text); m !== null && rowsSeen < rows; m = rowEnd.exec(text)) {
        rowsSeen += 1;
        scanned = rowEnd.lastIndex;
      }
      if (rowsSeen >= rows || final) {
        done = true;
        sheets.set(name, worksheetHead(text, rows));
        if (!final) file.terminate();
        return;
      }
      scanned = Math.max(scanned, text.length - TAG_REACH);
    };
    file.start();
  });
  unzip.register(UnzipInflate);
  for (let at = 0; at < bytes.length; at += SLICE_BYTES) {
    const end = Math.min(at + SLICE_BYTES, bytes.length);
    unzip.push(bytes.subarray(at, end), end === bytes.length);
  }

  const encoder = new TextEncoder();
  let last = -1;
  for (const [name, text] of sheets) {
    parts[name] = encoder.encode(text);
    last = Math.max(last, lastSharedString(text));
  }
  if (sharedStrings !== null) parts[SHARED_STRINGS_PART] = encoder.encode(sharedStringsHead(sharedStrings, last));
  return zipSync(parts, { level: 0 });
}

function join(chunks: Uint8Array[]): Uint8Array {
  if (chunks.length === 1) return chunks[0];
  const whole = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    whole.set(c, at);
    at += c.length;
  }
  return whole;
}
