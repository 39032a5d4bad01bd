import { describe, expect, it } from 'vitest';
import { readNewUnit } from './newUnit';

const long = 'x'.repeat(2000);

describe('a new unit from the dialog fields', () => {
  it.each([
    ['blanks around the name', '  Retail 2026  ', '', { kind: 'ready', projectName: 'Retail 2026', filePath: 'HalveneApp\\Retail 2026.xlsx', schemaId: null }],
    ['a chosen logic', 'Receipts', '3', { kind: 'ready', projectName: 'Receipts', filePath: 'HalveneApp\\Receipts.xlsx', schemaId: 3 }],
    ['blanks only', '   ', '', { kind: 'empty' }],
    ['nothing', '', '3', { kind: 'empty' }],
    ['a slash', 'a/b', '', { kind: 'refused' }],
    ['a colon', 'Q1: North', '', { kind: 'refused' }],
    ['a question mark', 'why?', '', { kind: 'refused' }],
    ['two dots', '..', '', { kind: 'refused' }],
    ['two dots with blanks', ' .. ', '', { kind: 'refused' }],
    ['a tab inside', 'a\tb', '', { kind: 'refused' }],
    ['a line feed at the end only (trimmed away)', 'North\n', '', { kind: 'ready', projectName: 'North', filePath: 'HalveneApp\\North.xlsx', schemaId: null }],
    ['emoji', 'Rechnungen 📄', '', { kind: 'ready', projectName: 'Rechnungen 📄', filePath: 'HalveneApp\\Rechnungen 📄.xlsx', schemaId: null }],
    ['right-to-left text', 'فواتير', '', { kind: 'ready', projectName: 'فواتير', filePath: 'HalveneApp\\فواتير.xlsx', schemaId: null }],
    ['2,000 characters', long, '', { kind: 'ready', projectName: long, filePath: `HalveneApp\\${long}.xlsx`, schemaId: null }],
  ])('%s', (_label, name, choice, outcome) => {
    expect(readNewUnit(name, choice)).toEqual(outcome);
  });
});
