import { BASE_DIRECTORY_APP_DATA, joinPath, resolveDirectory } from '../host/bridge';
import { WORKBOOK_FOLDER } from '../host/settings';

// Where a unit's files live, and the check a unit name must pass before it
// is used in a file name. The native workbook commands apply the same check
// to the name as received (tests/fixtures/unit-names.json holds the table
// both sides are tested against).

export const UNITS_FOLDER = 'projects';

// Characters Windows forbids in file names, and the control characters.
const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f]/;

// True when the name, taken exactly as given, may become a file name: not
// empty, none of the forbidden characters, and not made of dots alone.
export function isUsableUnitName(name: string): boolean {
  return name !== '' && !FORBIDDEN.test(name) && !/^\.+$/.test(name);
}

// The workbook path stored with a new unit: relative to the data folder,
// with the Windows separator. It is written once and never read back.
export const unitWorkbookRecordPath = (name: string) => `${WORKBOOK_FOLDER}\\${name}.xlsx`;

// The data folder, then "projects" and the unit's id.
export async function unitFolder(unitId: number): Promise<string> {
  return joinPath(await resolveDirectory(BASE_DIRECTORY_APP_DATA), UNITS_FOLDER, String(unitId));
}

// The unit's workbook, or null for a name the native commands never write.
export async function unitWorkbook(name: string): Promise<string | null> {
  if (!isUsableUnitName(name)) return null;
  return joinPath(await resolveDirectory(BASE_DIRECTORY_APP_DATA), WORKBOOK_FOLDER, `${name}.xlsx`);
}
