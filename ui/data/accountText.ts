// How the account and money read wherever they are shown: the header, the
// home dashboard and the settings view draw them the same way.

// "₹ " and the amount with exactly two decimals. An amount that is not a
// number (the service sends one; a broken answer may not) shows as a dash
// rather than "NaN".
export function rupees(amount: unknown): string {
  return typeof amount === 'number' && Number.isFinite(amount) ? `₹ ${amount.toFixed(2)}` : '₹ —';
}

// The account's name when it has one; empty otherwise.
export function accountName(user: { name?: unknown } | null | undefined): string {
  return user && typeof user.name === 'string' ? user.name : '';
}

// The avatar's letter: the name's first character upper-cased, else "U".
export function avatarLetter(user: { name?: unknown } | null | undefined): string {
  const name = accountName(user);
  return name === '' ? 'U' : [...name][0].toUpperCase();
}

// A rate field of the account: missing or null takes the fallback; 0 is a
// value like any other. A field of another type counts as missing.
export function rateField(user: Record<string, unknown> | null | undefined, field: string, fallback: number): number {
  const value = user?.[field];
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}
