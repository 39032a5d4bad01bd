import { isUsableUnitName, unitWorkbookRecordPath } from '../../data/unitFiles';

// What the dialog's fields become when the unit is stored, or why not.
export type NewUnit =
  | { kind: 'empty' }
  | { kind: 'refused' }
  | { kind: 'ready'; projectName: string; filePath: string; schemaId: number | null };

// The name is taken trimmed; "Default Algorithm" (the empty choice) means
// no logic at all and is stored as NULL.
export function readNewUnit(nameField: string, schemaChoice: string): NewUnit {
  const projectName = nameField.trim();
  if (projectName === '') return { kind: 'empty' };
  if (!isUsableUnitName(projectName)) return { kind: 'refused' };
  const schemaId = schemaChoice === '' ? null : Number.parseInt(schemaChoice, 10);
  return {
    kind: 'ready',
    projectName,
    filePath: unitWorkbookRecordPath(projectName),
    schemaId: schemaId === null || Number.isNaN(schemaId) ? null : schemaId,
  };
}
