import { utcTimestamp } from '../../data/storedTime';

// The calendar date of a stored time in the local zone, in the web view's
// short date form for its locale. The zone and locale are for tests. A text
// that is not a timestamp is shown as stored.
export function localShortDate(createdAt: string, { timeZone, locale }: { timeZone?: string; locale?: string } = {}): string {
  const when = utcTimestamp(createdAt);
  if (!when) return createdAt;
  return when.toLocaleDateString(locale, timeZone ? { timeZone } : undefined);
}
