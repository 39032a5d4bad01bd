// Texts of the workstation layout: the tabs and the header.

export type TabId = 'home' | 'staging' | 'lab' | 'history' | 'settings';

export const NAV_ITEMS: ReadonlyArray<{ tab: TabId; label: string }> = [
  { tab: 'home', label: 'Home Dashboard' },
  { tab: 'staging', label: 'Extraction Deck' },
  { tab: 'lab', label: 'Intelligence Lab' },
  { tab: 'history', label: 'History Ledger' },
];

export const SETTINGS_TITLE = 'Universal settings';

// The header's title of a tab; any unknown tab reads as settings.
export function tabTitle(tab: string): string {
  return NAV_ITEMS.find((item) => item.tab === tab)?.label ?? SETTINGS_TITLE;
}

export const BALANCE_LABEL = 'Active Balance';
export const REFRESH_BALANCE_TOOLTIP = 'Refresh Balance';
export const CHECK_FOR_UPDATES = 'Check for Updates';
export const CHECKING_UPDATES = 'Checking Pipeline...';
export const LOG_OUT = ' Log Out Workstation';
export const CREATED_UNITS = 'Created Units';
export const NO_UNITS = 'No units created';
export const VIEW_NOT_BUILT = 'This view is not built yet.';

// "₹ " and the balance with exactly two decimals; a balance that is not a
// number shows as a dash rather than breaking the header.
export function balanceText(balance: unknown): string {
  return typeof balance === 'number' && Number.isFinite(balance) ? `₹ ${balance.toFixed(2)}` : '₹ —';
}

export const OPERATOR = 'Operator';

function userName(user: { name?: unknown } | null): string {
  return user && typeof user.name === 'string' ? user.name : '';
}

// The footer's name: the account's name, or "Operator" without one.
export const operatorName = (user: { name?: unknown } | null) => userName(user) || OPERATOR;

// The avatar's letter: the name's first character upper-cased, else "U".
export const avatarLetter = (user: { name?: unknown } | null) => (userName(user) ? [...userName(user)][0].toUpperCase() : 'U');
