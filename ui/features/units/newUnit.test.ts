import { describe, expect, it } from 'vitest';
import { isNameTaken, readNewUnit } from './newUnit';

// The report's file name (name + "_Report.xlsx") may hold 255 bytes.
const longest = 'x'.repeat(243);
const euros = '€'.repeat(81);

describe('a new unit from the dialog fields', () => {
  it.each([
    ['blanks around the name', '  Retail 2026  ', '', { kind: 'ready', projectName: 'Retail 2026', filePath: 'HalveneApp\\Retail 2026.xlsx', schemaId: null }],
    ['a chosen logic', 'Receipts', '3', { kind: 'ready', projectName: 'Receipts', filePath: 'HalveneApp\\Receipts.xlsx', schemaId: 3 }],
    ['blanks only', '   ', '', { kind: 'empty' }],
    ['nothing', '', '3', { kind: 'empty' }],
    ['a slash', 'a/b', '', { kind: 'refused', reason: 'characters' }],
    ['a colon', 'Q1: North', '', { kind: 'refused', reason: 'characters' }],
    ['a question mark', 'why?', '', { kind: 'refused', reason: 'characters' }],
    ['two dots', '..', '', { kind: 'refused', reason: 'characters' }],
    ['two dots with blanks', ' .. ', '', { kind: 'refused', reason: 'characters' }],
    ['a tab inside', 'a\tb', '', { kind: 'refused', reason: 'characters' }],
    ['a line feed at the end only (trimmed away)', 'North\n', '', { kind: 'ready', projectName: 'North', filePath: 'HalveneApp\\North.xlsx', schemaId: null }],
    ['emoji', 'Rechnungen 📄', '', { kind: 'ready', projectName: 'Rechnungen 📄', filePath: 'HalveneApp\\Rechnungen 📄.xlsx', schemaId: null }],
    ['right-to-left text', 'فواتير', '', { kind: 'ready', projectName: 'فواتير', filePath: 'HalveneApp\\فواتير.xlsx', schemaId: null }],
    ['243 bytes: the report name has 255', longest, '', { kind: 'ready', projectName: longest, filePath: `HalveneApp\\${longest}.xlsx`, schemaId: null }],
    ['243 bytes of three-byte characters', euros, '', { kind: 'ready', projectName: euros, filePath: `HalveneApp\\${euros}.xlsx`, schemaId: null }],
    ['244 bytes', `${longest}x`, '', { kind: 'refused', reason: 'length' }],
    ['246 bytes in 82 characters', `${euros}€`, '', { kind: 'refused', reason: 'length' }],
    ['184 characters of 344 bytes', 'é'.repeat(160) + 'x'.repeat(24), '', { kind: 'refused', reason: 'length' }],
    ['2,000 characters', 'x'.repeat(2000), '', { kind: 'refused', reason: 'length' }],
    ['blanks around a name that fits once trimmed', `  ${longest}  `, '', { kind: 'ready', projectName: longest, filePath: `HalveneApp\\${longest}.xlsx`, schemaId: null }],
  ])('%s', (_label, name, choice, outcome) => {
    expect(readNewUnit(name, choice)).toEqual(outcome);
  });
});

describe('a name a listed unit already bears', () => {
  const listed = [{ project_name: 'North' }, { project_name: 'South' }];
  it.each<[string, string, ReadonlyArray<{ project_name: string }>, boolean]>([
    ['the same name', 'North', listed, true],
    ['another case is another name', 'north', listed, false],
    ['a new name', 'East', listed, false],
    ['nothing listed', 'North', [], false],
  ])('%s', (_label, name, units, taken) => {
    expect(isNameTaken(name, units)).toBe(taken);
  });
});
