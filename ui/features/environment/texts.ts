// Every text of the environment check dialog.

export const TITLE = 'Environment Verification';
export const SUBTITLE = 'Tessarine Requirements Check';
export const INTRO =
  'We detected that some recommended applications or handlers are missing from your workstation system. Please review these items to ensure full functionality:';
export const REVERIFY = 'Re-verify System';
export const SKIP = 'Skip & Continue';

export const SPREADSHEET_TITLE = 'Spreadsheet Editor (.xlsx)';
export const SPREADSHEET_FOUND = 'Detected! Excel or a compatible spreadsheet reader is ready.';
export const SPREADSHEET_MISSING =
  'Missing! We could not detect an associated spreadsheet viewer (Microsoft Excel, LibreOffice Calc, etc.). Excel is required to open generated reports.';
export const SPREADSHEET_LINK = 'Get Free LibreOffice Calc ';

export const PDF_TITLE = 'PDF Document Handler (.pdf)';
export const PDF_FOUND = 'Detected! A default PDF viewer is ready.';
export const PDF_MISSING =
  'Missing! No default PDF handler detected. A PDF reader (Acrobat Reader, Edge, Chrome) is recommended to view original documents.';
export const PDF_LINK = 'Get Adobe Acrobat Reader ';

export const PASSED_TITLE = 'Checks Passed';
export const PASSED_DESC = 'All environment verifications succeeded!';
export const REFRESHING_TITLE = 'Checks Refreshing';
export const REFRESHING_DESC = 'System requirements check updated.';

export const CHECK_FAILED_CONSOLE = 'System requirements check failed:';
