// Every text of the Intelligence Lab, as the user reads it (capitals come
// from styling). In the Lab a logic is also called a unit and a marketplace
// logic a model; the word unit never means an extraction unit here.

// ---- training column
export const LAB_TITLE = 'Intelligence Lab';
export const LAB_SUBTITLE = 'OCR + AI Training · Generating Structured Data Models';
export const NEW_UNIT = 'New Unit';
export const ADD_SAMPLE = 'Add Sample';
export const UNIT_NAME_LABEL = 'Intelligence Unit Name';
export const UNIT_NAME_PLACEHOLDER = 'e.g. Retail Invoice Logic v1...';
export const DEFAULT_LOGIC_NAME = 'New Intelligence Logic';
export const RENAME = 'Rename';
export const REFERENCE_PDF_LABEL = 'Reference PDF Document';
export const TARGET_SPREADSHEET_LABEL = 'Target Spreadsheet Ingestion Map';
export const LOADED = 'Loaded';
export const PDF_ACCEPT = '.pdf';
export const SPREADSHEET_ACCEPT = '.xlsx,.xls,.csv';
export const TRAIN_NEW = 'Train Extraction Logic Unit';
export const TRAIN_UPDATE = 'Update Intelligence Logic';
export const TRAINING = 'Analyzing Samples & Synchronizing Model...';

// ---- training outcomes
export const NAME_REQUIRED = 'Name Required';
export const NAME_REQUIRED_DESC = 'Please provide a name for this intelligence logic.';
export const NO_COMPLETE_SAMPLE = 'Please upload both a PDF sample and a matching Excel result to train the model.';
export const INVALID_SERVER_RESPONSE = 'Invalid server response. Please ensure your backend is updated and deployed.';
export const TRAINING_REFUSED = 'Failed to process training samples.';
export const SYNCHRONIZATION_ERROR = 'Model synchronization error.';
export const TRAINING_ERROR = 'Training Error';
export const UNKNOWN_ERROR = 'An unknown error occurred.';
export const LOGIC_TRAINED = 'Logic Trained!';
export const LOGIC_TRAINED_DESC = 'Extraction logic has been generated and saved to your local lab.';

// ---- console lines
export const HEADERS_UNREADABLE_LOG = 'Failed to parse reference Excel headers:';
export const NON_JSON_LOG = 'Server returned non-JSON response:';
export const TRAINING_FAILED_LOG = 'Intelligence Training Failed:';
export const LOAD_LOGICS_FAILED_LOG = 'Failed to load logics';
export const RENAME_FAILED_LOG = 'Failed to rename logic:';

// ---- the spreadsheet reader's own refusals (they reach only the console)
export const SPREADSHEET_TOO_LARGE = 'The spreadsheet is larger than 50 MB and was not read.';
export const SPREADSHEET_TOO_SLOW = 'Reading the spreadsheet took longer than 5 seconds and was stopped.';
export const SPREADSHEET_READER_BROKE = 'The spreadsheet reader stopped without an answer.';
export const NOT_A_SPREADSHEET = 'The file is not a spreadsheet.';

// ---- training prompt (its fixed pieces hold no line break)
export const PROMPT_OPENING = 'Analyze this document and the reference requirements. ';
export const PROMPT_HEADERS_BEFORE = 'The target output format MUST extract exactly the following column headers: [';
export const PROMPT_HEADERS_AFTER = ']. Please design the JSON Schema matching these column keys exactly. ';
export const PROMPT_FILE_BEFORE = 'The target output format is defined by the reference file: ';
export const PROMPT_DEMAND =
  'Generate a structured extraction logic (JSON Schema) that describes a flat array of objects representing rows to be added to a spreadsheet. ' +
  'The schema MUST have "type": "array" at the top level, with "items" of type "object" defining the columns as properties matching the target keys exactly. ' +
  'Focus on high accuracy and clear column headers. Return ONLY the JSON Schema code.';

// ---- logic panel
export const TAB_MY_LOGIC = 'My Logic';
export const TAB_MARKETPLACE = 'Marketplace';
export const TRAINED_UNITS_BEFORE = 'Trained Logic Units (';
export const TRAINED_UNITS_AFTER = ')';
export const NO_UNITS_TRAINED = 'No active units trained.';
export const UPLOAD_TO_BEGIN = 'Upload samples to begin.';
export const PUBLISH_TOOLTIP = 'Publish to Marketplace';
export const SUBMITTED_TOOLTIP = 'Submitted to marketplace';
export const DELETE_QUESTION = 'Delete this trained logic? Projects using it will lose connection.';
export const LOGIC_RENAMED = 'Logic Renamed!';
export const LOGIC_RENAMED_DESC = 'Trained logic unit renamed successfully.';
export const RENAME_FAILED = 'Rename Failed';

// ---- marketplace
export const AVAILABLE_MODELS = 'Available Models';
export const REFRESH = 'Refresh';
export const LOADING_MARKETPLACE = 'Loading marketplace...';
export const MARKETPLACE_REFUSED = 'Failed to load marketplace.';
export const MARKETPLACE_NETWORK_ERROR = 'Network error loading marketplace.';
export const NO_MODELS = 'No approved models yet.';
export const BE_THE_FIRST = 'Be the first to publish!';
export const OWNED_BADGE = '✓ Owned';
export const FREE_BADGE = 'Free';
export const RUPEE = '₹';
export const DOWNLOADS_ARROW = ' ↓';
export const INSTALL = 'Install';
export const REDOWNLOAD = 'Re-download';
export const MARKET_PREFIX = '[MKT] ';
export const MODEL_INSTALLED = 'Model Installed!';
export const REDOWNLOADED_AFTER = ' re-downloaded free — you already own this model.';
export const ADDED_AFTER = ' added to your Lab.';
export const CHARGED_AFTER = ' charged.';
export const FREE_AFTER = ' Free!';
export const DOWNLOAD_FAILED = 'Download Failed';
export const DOWNLOAD_REFUSED = 'Could not download model.';
export const NETWORK_ERROR = 'Network Error';
export const MARKET_UNREACHABLE = 'Failed to connect to marketplace server.';

// ---- publish dialog
export const PUBLISH_TITLE = 'Publish to Marketplace';
export const PUBLISH_SUBTITLE = 'Submit for admin review & pricing';
export const LOGIC_NAME_LABEL = 'Logic Name';
export const DESCRIPTION_LABEL = 'Description ';
export const OPTIONAL = '(optional)';
export const DESCRIPTION_PLACEHOLDER = 'Describe what documents this logic works best with...';
export const REVIEW_NOTE = 'Admin will review, set pricing, and approve your model before it appears in the marketplace.';
export const SUBMIT_FOR_REVIEW = 'Submit for Review';
export const SUBMITTING = 'Submitting...';
export const SUBMITTED = 'Submitted!';
export const SUBMITTED_DESC = 'Your logic has been submitted for admin review and pricing.';
export const UPLOAD_FAILED = 'Upload Failed';
export const UPLOAD_REFUSED = 'Could not submit model.';

// ---- names of the icon-only buttons (read by assistive technology)
export const REMOVE_SAMPLE_LABEL = 'Remove sample';
export const DELETE_LOGIC_LABEL = 'Delete logic';
export const CLOSE_LABEL = 'Close';
