import { BASE_DIRECTORY_APP_DATA, joinPath, remove, resolveDirectory } from '../host/bridge';

// Where a unit's files live, and the check a unit name must pass before it
// is used in a file name. The native workbook commands apply the same check
// to the name as received (tests/fixtures/unit-names.json holds the table
// both sides are tested against).

export const WORKBOOK_FOLDER = 'HalveneApp';
export const UNITS_FOLDER = 'projects';

// Characters Windows forbids in file names, and the control characters.
const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f]/;

// What the name becomes in file names: the workbook, and the longer of the
// two, the desktop report.
const WORKBOOK_SUFFIX = '.xlsx';
const REPORT_SUFFIX = '_Report.xlsx';
// The longest file name the file systems we write to take, in bytes.
const MAX_FILE_NAME_BYTES = 255;

// True when the report's file name, and so the workbook's, fits a file
// system's limit in UTF-8 (a lone surrogate counts as U+FFFD, as the host
// receives it).
export function fitsFileName(name: string): boolean {
  return new TextEncoder().encode(name + REPORT_SUFFIX).length <= MAX_FILE_NAME_BYTES;
}

// True when the name, taken exactly as given, may become a file name: not
// empty, none of the forbidden characters, not made of dots alone, and
// short enough for its file names.
export function isUsableUnitName(name: string): boolean {
  return name !== '' && !FORBIDDEN.test(name) && !/^\.+$/.test(name) && fitsFileName(name);
}

// The workbook path stored with a new unit: relative to the data folder,
// with the Windows separator. It is written once and never read back.
export const unitWorkbookRecordPath = (name: string) => `${WORKBOOK_FOLDER}\\${name}${WORKBOOK_SUFFIX}`;

// The data folder, then "projects" and the unit's id.
export async function unitFolder(unitId: number): Promise<string> {
  return joinPath(await resolveDirectory(BASE_DIRECTORY_APP_DATA), UNITS_FOLDER, String(unitId));
}

// The unit's workbook, or null for a name the native commands never write.
export async function unitWorkbook(name: string): Promise<string | null> {
  if (!isUsableUnitName(name)) return null;
  return joinPath(await resolveDirectory(BASE_DIRECTORY_APP_DATA), WORKBOOK_FOLDER, `${name}${WORKBOOK_SUFFIX}`);
}

// Removes a unit's file or folder (with `recursive`, everything in it). A
// failure is ignored: nothing there (a unit that never ran), or a file held
// open, which stays on disk.
export async function removeUnitFile(path: string, recursive = false): Promise<void> {
  try {
    await remove(path, recursive);
  } catch {
    // Left as it is.
  }
}

// Removes the workbook of a unit name, when the name has one.
export async function removeUnitWorkbook(name: string): Promise<void> {
  const workbook = await unitWorkbook(name);
  if (workbook !== null) await removeUnitFile(workbook);
}
