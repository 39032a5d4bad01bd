import { rupees } from '../../data/accountText';
import { utcTimestamp } from '../../data/storedTime';
import { WALLET_RATE } from '../../host/constants';
import { COST_PREFIX, DELETED_PROJECT } from './texts';

// "- ₹ " and what the row's units cost at the fixed wallet rate, whatever
// rates the account lists.
export const ledgerCost = (unitsConsumed: number) => `${COST_PREFIX}${rupees(unitsConsumed * WALLET_RATE)}`;

export const ledgerUnitName = (projectName: string | null) => projectName ?? DELETED_PROJECT;

// The row's time in the local zone and the web view's own date-and-time
// format. The zone and locale are for tests; the view leaves both to the
// machine. A text that is not a timestamp is shown as stored.
export function localTimeText(createdAt: string, { timeZone, locale }: { timeZone?: string; locale?: string } = {}): string {
  const when = utcTimestamp(createdAt);
  if (!when) return createdAt;
  return when.toLocaleString(locale, timeZone ? { timeZone } : undefined);
}
