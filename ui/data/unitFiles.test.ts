import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { isUsableUnitName, unitWorkbookRecordPath } from './unitFiles';

// The same table the native commands' check is tested against.
const table: Array<{ name: string; usable: boolean }> = JSON.parse(
  readFileSync(join(import.meta.dirname, '../../tests/fixtures/unit-names.json'), 'utf8'),
);

describe('unit names', () => {
  it.each(table.map((row) => [JSON.stringify(row.name), row.name, row.usable] as const))('%s usable: %s', (_label, name, usable) => {
    expect(isUsableUnitName(name)).toBe(usable);
  });

  it('records the workbook with the Windows separator', () => {
    expect(unitWorkbookRecordPath('Retail 2026')).toBe('HalveneApp\\Retail 2026.xlsx');
  });
});
