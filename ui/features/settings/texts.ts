// Every text of the settings view.

export const TITLE = 'Workstation settings';
export const SUBTITLE = 'Configure profile details, technical nodes, support endpoints, and terminal parameters';

export const PHOTO_TOOLTIP = 'Click to Upload Profile Photo';
export const PHOTO_CHANGE = 'Change';
export const NO_NAME = 'User';
export const NO_EMAIL = 'No Email';
export const LOG_OUT = ' Log Out Workstation';
export const PHOTO_UPDATED_TITLE = 'Profile Updated';
export const PHOTO_UPDATED_DESC = 'Your new profile avatar was updated successfully.';
export const PHOTO_NOT_STORED_CONSOLE = 'Profile photo not stored:';

export const CREDITS_LABEL = 'Available Extraction Credits';
export const APP_SERVICE_FEE = 'App Service Fee:';
export const PLATFORM_SCAN_FEE = 'Platform Scan Fee:';
export const BASE_OCR_SCAN = 'Base OCR Scan:';
export const AI_INPUT = 'AI Ingestion Input:';
export const AI_OUTPUT = 'AI Ingestion Output:';
export const PER_PAGE = '/ page';
export const PER_MILLION = '/ 1M';
export const CUSTOM_KEY_NOTE = 'ℹ️ Mistral API costs are billed directly to your custom API key.';
export const FAST_OCR = 'Fast OCR Mode:';
export const FAST_OCR_ACTIVE = '⚡ Active (Saves AI Cost)';
export const DEEP_MAPPING = '🧠 Deep Mapping (Full AI)';
export const PIPELINE_LOCKED = '🚫 Pipeline Inactive (Locked)';
export const ACTIVE_PIPELINE = 'Active Pipeline:';
export const PERSONAL_KEY = '🔑 Personal Key';
export const SHARED_KEY = '🌐 Shared Key';
export const REFRESH_WALLET = ' Refresh Wallet Balance';

export const SUPPORT_LABEL = 'Technical Assistance';
export const SUPPORT_TITLE = 'Systems Support Desk';
export const SUPPORT_TEXT =
  'Contact your systems administrator to request additional extraction credits, manage custom schema allocations, or troubleshoot parsing errors.';
export const SUPPORT_SIGN = '📞';
export const WHATSAPP_LINE = 'WhatsApp Line';

export const PRODUCT = 'Tessarine Workstation';
export const VERSION_PREFIX = 'Software Version: ';
export const CHECK_FOR_UPDATES = 'Check for Updates';
export const CHECKING_UPDATES = 'Checking Pipeline...';
