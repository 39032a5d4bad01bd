import { rupees } from '../../data/accountText';
import { WALLET_RATE } from '../../host/constants';
import { COST_PREFIX, DELETED_PROJECT } from './texts';

// "- ₹ " and what the row's units cost at the fixed wallet rate, whatever
// rates the account lists.
export const ledgerCost = (unitsConsumed: number) => `${COST_PREFIX}${rupees(unitsConsumed * WALLET_RATE)}`;

export const ledgerUnitName = (projectName: string | null) => projectName ?? DELETED_PROJECT;

// `created_at` as SQLite's CURRENT_TIMESTAMP writes it ("2025-01-31
// 14:05:09", UTC) read as UTC; null for a text of another form.
export function utcTimestamp(createdAt: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})$/.exec(createdAt);
  if (!m) return null;
  const [, y, mo, d, h, mi, s] = m.map(Number);
  return new Date(Date.UTC(y, mo - 1, d, h, mi, s));
}

// The row's time in the local zone and the web view's own date-and-time
// format. The zone and locale are for tests; the view leaves both to the
// machine. A text that is not a timestamp is shown as stored.
export function localTimeText(createdAt: string, { timeZone, locale }: { timeZone?: string; locale?: string } = {}): string {
  const when = utcTimestamp(createdAt);
  if (!when) return createdAt;
  return when.toLocaleString(locale, timeZone ? { timeZone } : undefined);
}
