// Texts of the workstation layout: the sidebar and the header.
import type { TabId } from '../components/overlays';

export type { TabId };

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

export const BRAND_TITLE = 'Halvene';
export const BRAND_LINE = 'Data Engine';
export const LOGO_ALT = 'Halvene Logo';
export const NAV_HEADING = 'Workstation Deck';
export const CREATED_UNITS = 'Created Units';
export const CREATE_UNIT_TOOLTIP = 'Create Project Unit';
export const NO_UNITS = 'No units created';
export const TELEMETRY_LINKED = 'Telemetry Linked';
export const SETTINGS_TOOLTIP = 'Workstation Settings';
export const HEADER_SIGN = '💻';
export const BALANCE_LABEL = 'Active Balance';
export const REFRESH_BALANCE_TOOLTIP = 'Refresh Balance';

export const OPERATOR = 'Operator';
