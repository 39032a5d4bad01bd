import { describe, expect, it } from 'vitest';
import { lastSharedString, sharedStringsHead, worksheetHead } from './xlsxFirstRows';

const sheet = (prefix: string, rows: string) =>
  `<${prefix}worksheet xmlns:x="urn:x"><${prefix}dimension ref="A1:B3"/><${prefix}sheetData>${rows}</${prefix}sheetData><${prefix}mergeCells/></${prefix}worksheet>`;
const row = (p: string, r: number) => `<${p}row r="${r}"><${p}c r="A${r}" t="s"><${p}v>${r * 10}</${p}v></${p}c></${p}row>`;

describe('worksheetHead', () => {
  it.each([
    ['cut after the rows asked for, and closed', '', 2, sheet('', row('', 1) + row('', 2)).replace('<mergeCells/></worksheet>', '</worksheet>')],
    ['with prefixed tags', 'x:', 1, `<x:worksheet xmlns:x="urn:x"><x:dimension ref="A1:B3"/><x:sheetData>${row('x:', 1)}</x:sheetData></x:worksheet>`],
    ['a self-closing row counts as a row', '', 1, '<worksheet xmlns:x="urn:x"><dimension ref="A1:B3"/><sheetData><row r="1" spans="1:2"/></sheetData></worksheet>'],
  ])('%s', (_name, prefix, rows, expected) => {
    const body = prefix === '' && rows === 1 ? '<row r="1" spans="1:2"/>' + row('', 2) : row(prefix, 1) + row(prefix, 2) + row(prefix, 3);
    expect(worksheetHead(sheet(prefix, body), rows)).toBe(expected);
  });

  it('leaves a sheet of no more rows than asked for whole', () => {
    const whole = sheet('', row('', 1));
    expect(worksheetHead(whole, 5)).toBe(whole);
  });
});

describe('lastSharedString', () => {
  it.each([
    ['the highest index of the shared-string cells', row('', 1) + row('', 3), 30],
    ['prefixed tags', row('x:', 4), 40],
    ['numbers and inline texts are no shared strings', '<c r="A1"><v>99</v></c><c r="B1" t="inlineStr"><is><t>x</t></is></c><c r="C1"/>', -1],
  ])('%s', (_name, xml, expected) => {
    expect(lastSharedString(xml)).toBe(expected);
  });
});

describe('sharedStringsHead', () => {
  const sst = '<sst count="3" uniqueCount="3"><si><t>a</t></si><si/><si><r><t>c</t></r></si></sst>';
  it.each([
    ['up to the entry asked for', 1, '<sst count="3" uniqueCount="3"><si><t>a</t></si><si/></sst>'],
    ['every entry when the last is asked for', 2, sst],
    ['none when no cell uses one', -1, '<sst count="3" uniqueCount="3"></sst>'],
  ])('%s', (_name, last, expected) => {
    expect(sharedStringsHead(sst, last)).toBe(expected);
  });
});
