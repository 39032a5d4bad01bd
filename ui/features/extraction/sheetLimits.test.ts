import { describe, expect, it } from 'vitest';
import { CELL_CHARACTERS, ROW_NESTING, SHEET_COLUMNS, SHEET_ROWS, rowsFitSheet } from './sheetLimits';

// One object with `count` distinct keys k0, k1, ... all holding `value`.
const wide = (count: number, value: unknown = 'x') => Object.fromEntries(Array.from({ length: count }, (_, i) => [`k${i}`, value]));
// A value nested `depth` deep: depth 1 is an empty array.
const nested = (depth: number): unknown => (depth === 0 ? 'x' : [nested(depth - 1)]);
// A row whose own nesting is `depth` (the row object counts 1).
const rowOfDepth = (depth: number) => ({ a: nested(depth - 1) });
// `count` rows that write nothing, then `last`.
const after = (count: number, last: unknown) => [...Array.from({ length: count }, () => 1), last];
const emoji = '📄';

describe('rows a workbook sheet can hold', () => {
  it.each<[string, unknown[], boolean]>([
    ['ordinary rows', [{ Vendor_Name: 'ACME [India]', Total_Amount: '5.00' }], true],
    ['nothing at all', [], true],
    ['values that are not objects write nothing', [1, 'text', null, [1]], true],
    // Columns.
    [`${SHEET_COLUMNS} keys`, [wide(SHEET_COLUMNS)], true],
    [`${SHEET_COLUMNS + 1} keys`, [wide(SHEET_COLUMNS + 1)], false],
    [`${SHEET_COLUMNS + 1} keys whose values are all empty: the header row still fails`, [wide(SHEET_COLUMNS + 1, null)], false],
    [`${SHEET_COLUMNS + 1} keys over two rows`, [wide(SHEET_COLUMNS), { zz: 'x' }], false],
    ['the empty key past the last column, every value under it empty', [wide(SHEET_COLUMNS), { '': '' }, { '': null }, { '': [] }], true],
    ['the empty key past the last column with a text under it', [wide(SHEET_COLUMNS), { '': 'x' }], false],
    ['the empty key past the last column with a number under it', [wide(SHEET_COLUMNS), { '': 0 }], false],
    ['the empty key among the first columns, one key too many', [{ '': 'x', ...wide(SHEET_COLUMNS) }], false],
    // Cell texts, counted in characters.
    [`a text of ${CELL_CHARACTERS} characters`, [{ a: 'x'.repeat(CELL_CHARACTERS) }], true],
    [`a text of ${CELL_CHARACTERS + 1} characters`, [{ a: 'x'.repeat(CELL_CHARACTERS + 1) }], false],
    [`${CELL_CHARACTERS} characters outside the basic plane (twice as many UTF-16 units)`, [{ a: emoji.repeat(CELL_CHARACTERS) }], true],
    [`${CELL_CHARACTERS + 1} such characters`, [{ a: emoji.repeat(CELL_CHARACTERS + 1) }], false],
    [`${CELL_CHARACTERS} characters of which one is half a pair`, [{ a: '\ud800' + 'x'.repeat(CELL_CHARACTERS - 1) }], true],
    [`a key of ${CELL_CHARACTERS + 1} characters`, [{ ['k'.repeat(CELL_CHARACTERS + 1)]: '' }], false],
    ['a long text inside an array value leaves no cell', [{ a: ['x'.repeat(CELL_CHARACTERS + 1)] }], true],
    ['a long text in a value that is not an object row leaves no cell', ['x'.repeat(CELL_CHARACTERS + 1)], true],
    // Rows: the header is row 0, element k is row k + 1.
    ['a text cell in the last row', after(SHEET_ROWS - 2, { a: 'x' }), true],
    ['a text cell past the last row', after(SHEET_ROWS - 1, { a: 'x' }), false],
    ['a row past the last holding only empty values', after(SHEET_ROWS - 1, { a: '', b: null, c: {} }), true],
    ['a value past the last row that is not an object', after(SHEET_ROWS - 1, 'x'), true],
    // Nesting, as the host reads a call's arguments.
    [`a row nested ${ROW_NESTING} deep`, [rowOfDepth(ROW_NESTING)], true],
    [`a row nested ${ROW_NESTING + 1} deep`, [rowOfDepth(ROW_NESTING + 1)], false],
    [`a value that is not an object nested ${ROW_NESTING + 1} deep`, [nested(ROW_NESTING + 1)], false],
  ])('%s: %s', (_label, rows, fits) => {
    expect(rowsFitSheet(rows)).toBe(fits);
  });
});
