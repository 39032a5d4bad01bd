// Every text of the Extraction Deck, its run, the workbook rebuild and the
// unit purge, as the user and the console see them.

// The deck without a unit.
export const STANDBY_HEADING = 'Engine Standby';
export const STANDBY_HINT =
  'No active extraction unit selected. Select one from the sidebar list or click the button below to initialize a new unit.';
export const CREATE_UNIT_BUTTON = ' Create Project Unit';

// The deck with a unit.
export const ACTIVE_SESSION = 'Active Session';
export const DELETE_UNIT = ' Delete Unit';
export const DROP_ZONE_TITLE = 'Deploy PDF Ingestion';
export const DROP_ZONE_HINT = 'Click to browse files or drag and drop PDFs here';
export const WALLET_EXHAUSTED = 'Wallet Balance Exhausted';
export const SUPPORT_DESK = 'Support Desk: ';
export const STATUS_PROCESSING = '⚡ Ingesting & Running OCR...';
export const STATUS_SUCCESS = '✨ Success: Excel Ledger Synced';
export const STATUS_ERROR = '🔥 Ingestion Interrupted';
export const RUN_BUTTON = 'Run Neural OCR Extraction';
export const RUN_BUTTON_BUSY = 'Processing...';
export const EXPORT_BUTTON = 'Export Excel Report';

// The only type the deck stages.
export const PDF_TYPE = 'application/pdf';

// The run.
export const PROMPT_WITH_LOGIC =
  'Apply this specific extraction logic (JSON Schema) to the document. Return ONLY a raw JSON array of objects representing the rows to be added to a spreadsheet.';
export const PROMPT_SCHEMA_LABEL = 'SCHEMA:';
export const PROMPT_GENERIC = 'Extract all key data from this document into a structured JSON array of objects suitable for a spreadsheet.';
export const COMPLETED = 'Completed';
export const UNITS_WITHOUT_USAGE = 1000;
export const PROCESS_FAILED = 'Extraction process failed';
export const PARSE_FAILED_LOG = 'Failed to parse AI response as JSON';
export const MAPPING_FAILED =
  'The extracted information structure could not be mapped. Please verify your selected algorithm configuration.';
// The console's reason when an answer's rows exceed what a sheet holds.
export const ROWS_BEYOND_SHEET = 'The answer holds rows no workbook sheet can hold';
export const RUN_DONE_TITLE = 'Extraction Completed';
export const RUN_DONE_DESC = 'All documents were processed and spreadsheet rows were appended.';
export const RUN_FAILED_TITLE = 'Extraction Failure';
export const RUN_FAILED_FALLBACK = 'Document analysis did not complete as expected. Please check your network or try again.';

// The workbook rebuild.
export const HISTORY_FILE_UNREADABLE = (path: string) => `Failed to read or parse history file ${path}:`;
export const LEDGER_BUILD_FAILED = 'Failed to build cumulative Excel ledger:';

// The purge.
export const PURGE_TITLE = 'Purge Extraction Unit';
export const purgeQuestion = (name: string) =>
  `Are you sure you want to permanently delete "${name}"? This action will purge all associated files and spreadsheets.`;
export const PURGED_TITLE = 'Unit Purged';
export const PURGED_DESC = 'The extraction unit files were removed successfully.';
export const PURGE_BLOCKED_TITLE = 'Purge Blocked';
export const PURGE_BLOCKED_DESC = 'We encountered a systems query issue trying to purge this extraction unit.';
