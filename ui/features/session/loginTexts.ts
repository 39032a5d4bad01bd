// Every text of the syncing screen, the login screen and the login sync.

export const SYNC_SCREEN_TEXT = 'Synchronizing Secure Session...';

export const LOGIN_HEADING = 'Tessarine';
export const LOGIN_SUBTITLE = 'Desktop Workstation';
export const LOGIN_HELP_TITLE = ' How to get your connection token';
export const LOGIN_HELP_STEP_1 = 'Open your web browser and visit ';
export const LOGIN_HELP_STEP_2 = 'Sign in securely using your registered Google account credentials.';
export const LOGIN_HELP_STEP_3_BEFORE = 'On your web user dashboard, scroll to the "';
export const LOGIN_HELP_STEP_3_BOLD = 'Personal Connection Token';
export const LOGIN_HELP_STEP_3_AFTER = '" section.';
export const LOGIN_HELP_STEP_4_BEFORE = 'Click the copy button next to the token (starts with ';
export const LOGIN_HELP_STEP_4_AFTER = ') and paste it below.';
export const LOGIN_ERROR_SIGN = '⚠️ ';
export const LOGIN_BUTTON = 'Activate Workstation';
export const TOKEN_PLACEHOLDER_BULLETS = '\u2022'.repeat(16);

export const REFUSED_WITHOUT_MESSAGE = 'We could not verify your connection token. Please ensure it is entered correctly.';
export const SYNC_TIMED_OUT = 'Connection timed out. The server is taking too long to respond.';
export const SYNC_CONNECTION_FAILED = 'Connection failed. Please check your internet or firewall.';
export const SYNC_CONSOLE_PREFIX = 'Sync Error:';
