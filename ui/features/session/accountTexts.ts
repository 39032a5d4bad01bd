// Every text of the balance refresh and the update check.

export const BALANCE_UPDATED_TITLE = 'Balance Updated';
export const BALANCE_UPDATED_DESC = 'Your available credits were refreshed successfully.';
export const REFRESH_FAILED_TITLE = 'Refresh Interrupted';
export const REFRESH_FAILED_DESC = 'Could not fetch the latest balance from the billing node.';
export const REFRESH_CONSOLE_PREFIX = 'Balance refresh failed:';

export const updateOfferTitle = (latestVersion: string) => `Update Available (v${latestVersion})`;
export const UPDATE_OFFER_INTRO = 'A newer version of Tessarine has been released! ';
export const UPDATE_OFFER_WHATS_NEW = "What's New:";
export const UPDATE_OFFER_DEFAULT_CHANGELOG = 'Performance and design refinements.';
export const UPDATE_OFFER_QUESTION = 'Would you like to open the download page to get the latest setup package?';

export const UP_TO_DATE_TITLE = 'Software Up-to-Date';
export const upToDateDesc = (appVersion: string) => `Tessarine is running the latest release (v${appVersion}).`;
export const UPDATE_FAILED_TITLE = 'Update Check Failed';
export const UPDATE_FAILED_DESC = 'We could not query the update server. Please check your internet connection.';
export const UPDATE_CONSOLE_PREFIX = 'Update Check Error:';
export const INVALID_RELEASE_ANSWER = 'Invalid response format';
