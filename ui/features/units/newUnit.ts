import { fitsFileName, isUsableUnitName, unitWorkbookRecordPath } from '../../data/unitFiles';

// What the dialog's fields become when the unit is stored, or why not: a
// name refused for its characters, or for a length no file name holds.
export type NewUnit =
  | { kind: 'empty' }
  | { kind: 'refused'; reason: 'characters' | 'length' }
  | { kind: 'ready'; projectName: string; filePath: string; schemaId: number | null };

// The name is taken trimmed; "Default Algorithm" (the empty choice) means
// no logic at all and is stored as NULL.
export function readNewUnit(nameField: string, schemaChoice: string): NewUnit {
  const projectName = nameField.trim();
  if (projectName === '') return { kind: 'empty' };
  if (!isUsableUnitName(projectName)) return { kind: 'refused', reason: fitsFileName(projectName) ? 'characters' : 'length' };
  const schemaId = schemaChoice === '' ? null : Number.parseInt(schemaChoice, 10);
  return {
    kind: 'ready',
    projectName,
    filePath: unitWorkbookRecordPath(projectName),
    schemaId: schemaId === null || Number.isNaN(schemaId) ? null : schemaId,
  };
}

// Whether a listed unit already bears the (trimmed) name: two units of one
// name would share, overwrite and delete one workbook.
export function isNameTaken(projectName: string, listed: ReadonlyArray<{ project_name: string }>): boolean {
  return listed.some((unit) => unit.project_name === projectName);
}
