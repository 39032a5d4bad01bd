// Every `created_at` of the store is SQLite's CURRENT_TIMESTAMP: UTC as text
// such as "2025-01-31 14:05:09". Views show it in the local zone.

// A stored time read as UTC; null for a text of another form.
export function utcTimestamp(createdAt: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})$/.exec(createdAt);
  if (!m) return null;
  const [, y, mo, d, h, mi, s] = m.map(Number);
  return new Date(Date.UTC(y, mo - 1, d, h, mi, s));
}
