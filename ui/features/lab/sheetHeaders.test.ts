import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  passwordProtectedXlsx,
  prototypePollutingXlsx,
  longParsingXlsx,
  withoutDimension,
  xlsOf,
  xlsxByXlsxWriter,
  xlsxWithoutRows,
} from '../../../tests/fixtures/spreadsheets.mjs';
import { FIRST_LOOK_ROWS, headerTexts, workbookHeaders } from './sheetHeaders';
import { NOT_A_SPREADSHEET } from './texts';

const text = (s: string) => new TextEncoder().encode(s);
const BOM = '\ufeff';
// The head of a PDF: pdf readers and spreadsheet readers both look at it.
const PDF = text('%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n');

describe('headerTexts', () => {
  it.each([
    ['texts are trimmed, line breaks included', [' Date ', '\tVendor\r\n'], ['Date', 'Vendor']],
    ['empty and blank cells are dropped', ['', '   ', undefined, null, 'Total'], ['Total']],
    ['numbers in their shortest form', [42, 1.5, 0.1 + 0.2, 1e21, -0], ['42', '1.5', '0.30000000000000004', '1e+21', '0']],
    ['truth values as true and false', [true, false], ['true', 'false']],
    ['a sparse row keeps column order', Object.assign([], { 3: 'D', 1: 'B' }), ['B', 'D']],
  ])('%s', (_name, row, expected) => {
    expect(headerTexts(row as unknown[])).toEqual(expected);
  });
});

describe('workbookHeaders', () => {
  it.each([
    [
      'an .xlsx from XlsxWriter: " Date ", an empty cell, "Vendor", 42',
      () => xlsxByXlsxWriter([[0, 0, ' Date '], [0, 2, 'Vendor'], [0, 3, 42], [1, 0, 'x']]),
      ['Date', 'Vendor', '42'],
    ],
    ['an .xlsx whose header cells are dates: serial day numbers', () => xlsxByXlsxWriter([[0, 0, { date: '2025-01-31' }], [0, 1, { date: '2025-01-31T12:00:00' }]]), ['45688', '45688.5']],
    ['an .xlsx with a truth value and a fraction', () => xlsxByXlsxWriter([[0, 0, true], [0, 1, 2.25]]), ['true', '2.25']],
    ['an .xlsx whose used range starts further down and right', () => xlsxByXlsxWriter([[3, 2, 'Item'], [3, 4, 'Qty'], [4, 2, 'x']]), ['Item', 'Qty']],
    ['an .xlsx whose first sheet has no rows', xlsxWithoutRows, []],
    // Read from the first rows alone (see xlsxFirstRows), or again further down.
    ['an .xlsx of 150,000 rows', () => longParsingXlsx(150_000), ['Date', 'Vendor', 'Total']],
    [
      'an .xlsx whose used range starts below the rows first looked at',
      () => xlsxByXlsxWriter([[FIRST_LOOK_ROWS + 7, 2, 'Item'], [FIRST_LOOK_ROWS + 7, 4, 'Qty'], [FIRST_LOOK_ROWS + 8, 2, 'x']]),
      ['Item', 'Qty'],
    ],
    [
      'an .xlsx without a dimension whose rows start below the rows first looked at',
      () => withoutDimension(xlsxByXlsxWriter([[FIRST_LOOK_ROWS + 20, 1, 'Late'], [FIRST_LOOK_ROWS + 21, 1, 'x']])),
      ['Late'],
    ],
    [
      'an .xlsx whose header texts are the last of its shared strings',
      () => xlsxByXlsxWriter([...Array.from({ length: 80 }, (_, i): [number, number, string] => [i + 1, 0, `row ${i}`]), [0, 0, 'Invoice'], [0, 1, 'Amount']]),
      ['Invoice', 'Amount'],
    ],

    ['a legacy .xls', () => xlsOf([['Invoice No', 'Amount'], ['A-1', 5]]), ['Invoice No', 'Amount']],
    ['a .csv with a byte-order mark', () => text(`${BOM}Date,Vendor,Total\n2025-01-31,ACME,5`), ['Date', 'Vendor', 'Total']],
    ['a .csv whose first row is blank', () => text('\nDate,Vendor\n1,2'), []],
    ['a .csv with a quoted header holding a comma', () => text('"Name, Last",Total\n'), ['Name, Last', 'Total']],
    ['an empty .csv', () => text(''), []],
  ])('%s', (_name, make, expected) => {
    expect(workbookHeaders(new Uint8Array(make()))).toEqual(expected);
  });

  it.each([
    ['an .xlsx cut after its first kilobyte', () => xlsxByXlsxWriter([[0, 0, 'Date']]).subarray(0, 1000)],
    ['a password-protected workbook', passwordProtectedXlsx],
    ['a PDF renamed to .xlsx', () => PDF],
    ['a PNG picture', () => readFileSync(join(import.meta.dirname, '../../../assets/web/Halvene_Logo.png'))],
    ['a JPEG picture', () => Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46, 0])],
    ['a GIF picture', () => Buffer.from('GIF89a\x01\x00\x01\x00\x00\x00\x00;', 'latin1')],
  ])('refuses %s', (_name, make) => {
    expect(() => workbookHeaders(new Uint8Array(make()))).toThrow();
  });

  it('names the refusal of a file that is no spreadsheet', () => {
    expect(() => workbookHeaders(PDF)).toThrow(NOT_A_SPREADSHEET);
  });

  it('leaves Object.prototype clean after a workbook that names a cell "__proto__"', () => {
    expect(workbookHeaders(new Uint8Array(prototypePollutingXlsx()))).toEqual(['Date', 'Vendor']);
    expect(Object.prototype.hasOwnProperty.call(Object.prototype, 'c')).toBe(false);
    expect(({} as Record<string, unknown>).c).toBeUndefined();
  });
});
