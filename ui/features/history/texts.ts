// Every text of the history ledger.

export const TITLE = 'History Ledger';
export const SUBTITLE = 'Audit Logs of Automated Extraction Sequences';
export const CLEAR_LEDGER = ' Clear Ledger';
export const STREAM_AUDIT = 'Extraction Stream Audit';
export const REFRESH_LOGS = 'Refresh Logs';
export const EMPTY = 'No extraction history found';
export const DELETED_PROJECT = 'Deleted Project';
export const ORIGINAL_PDF = ' Original PDF';
export const EXTRACTED_DATA = ' Extracted Data';
export const UNITS_SUFFIX = ' Units';
export const COST_PREFIX = '- ';

export const CLEAR_QUESTION =
  'Are you sure you want to clear all extraction history? This will not delete the stored files, only the history records.';
export const OPEN_FAILED_PREFIX = 'Error opening file: ';

export const COMPLETED = 'Completed';
